#pragma once
// What plays, as the morvek page draws it: the media state record, the
// snapshot the watcher keeps for get_media_state, and the flag that switches
// the level meter on.

#include "platform/media_sessions.h"
#include "util/guarded.h"
#include "util/json.h"

#include "util/wake_signal.h"

#include <atomic>
#include <optional>
#include <string>

namespace dz {

// A track as the page shows it.
struct MediaProperties {
    std::string title, artist, album;
    std::string source;  // the player's name: its identity, else its desktop id
    std::string desktop_entry;
    std::string art_url;
};

// Reads a player's report. Keys of the wrong type count as missing; several
// artists are joined with ", ".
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
