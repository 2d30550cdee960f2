#pragma once
// What plays, as the morvek page draws it: the media state record, the
// snapshot the watcher keeps for get_media_state, and the flag that switches
// the level meter on.

#include "platform/media_sessions.h"
#include "util/guarded.h"
#include "util/json.h"

#include "util/wake_signal.h"

#include <atomic>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace dz {

// The longest text of a player's (title, artist, album, name) that reaches
// the pages, in UTF-16 units as the page counts them. A player may send
// megabytes; the page draws and compares every text it gets.
inline constexpr size_t kPlayerTextMax = 512;
// The longest art address kept: a data: address may carry the largest art
// we accept (its base64 text and a short head); any other, a few kilobytes.
// A longer one is dropped, not cut: a cut address names something else.
inline constexpr size_t kArtUrlMax = 8192;
inline constexpr size_t kArtDataUrlMax = 4000000 + 256;

// `text` as UTF-8, cut to kPlayerTextMax units with a final "…" when longer.
std::string player_text(std::string_view text);

// A desktop file id we may look up: letters, digits, ".", "_" and "-", not
// starting with "." or "-", at most 255 bytes. Nothing a player says ever
// becomes a path or a command line.
bool valid_desktop_id(std::string_view id);

// A track as the page shows it.
struct MediaProperties {
    std::string title, artist, album;
    std::string source;         // the player's name: its identity, else its desktop id
    std::string desktop_entry;  // a valid desktop id, else empty
    std::string art_url;        // empty when longer than an art address may be
};

// Reads a player's report. Keys of the wrong type count as missing; several
// artists are joined with ", ". Texts are cut by player_text.
MediaProperties media_properties_from_report(const PlayerReport& r);

struct MediaState {
    bool active = false;
    bool playing = false;
    bool pill_enabled = true;
    MediaProperties props;           // active only
    std::optional<std::string> art;  // a data URL
    std::optional<std::string> site;
};

// Keys in sorted order; the inactive form has active, pill_enabled, playing.
// `desktop_entry` names the player's desktop file ("vlc" for vlc.desktop),
// by which the page finds its icon; empty when it names none.
Json media_state_to_json(const MediaState& s);

// The compact text of the last emitted state; empty until the first.
struct MediaSnapshot {
    Guarded<std::string> json;
};

// Whether the level meter should run: the pill shows media and it plays.
std::atomic<bool>& meter_wanted();
// Posted when the meter becomes wanted, to wake the meter's thread.
WakeSignal& meter_wake();

// get_media_state's reply: the snapshot, or {"playing": false} when there is
// none or it does not read.
Json media_state_reply(MediaSnapshot* snap);

}  // namespace dz
