#pragma once
// The media players the desktop knows of: which ones there are, what each
// plays, and asking one to play, pause, skip, show itself or start.

#include "util/json.h"
#include "util/status.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace dz {

enum class PlaybackStatus { Other, Playing, Paused };

enum class MediaAction { Play, Pause, Toggle, Next, Previous };

// What a player reports about itself and its track, as it reports it: the
// track's metadata is a JSON object of the player's keys (texts, lists of
// texts, numbers, booleans; anything else null), read by
// media_properties_from_metadata.
struct PlayerReport {
    Json metadata = Json::object();
    std::string identity;       // the player's own name for itself, may be empty
    std::string desktop_entry;  // its desktop file's id without ".desktop", may be empty
};

// What an art read gives: the bytes (at most max_bytes + 1, so that a longer
// source shows as longer) or a one-line reason.
using ArtBytes = Result<std::string>;

class MediaSessions {
public:
    virtual ~MediaSessions() = default;

    // Reaches the desktop's player registry; held until forget() is called.
    virtual Status open() = 0;
    virtual void forget() = 0;

    // The session the desktop calls current: the one playing (the latest to
    // start, when several do), else the one active last; none without players.
    virtual std::optional<std::string> current_session() = 0;
    // Every player, the most recently active first.
    virtual Result<std::vector<std::string>> sessions() = 0;
    // None when the player does not answer or answers nonsense.
    virtual std::optional<PlaybackStatus> playback_status(const std::string& session) = 0;
    virtual Result<PlayerReport> report(const std::string& session) = 0;

    // Sends the action. Failure text: the player refused (its own error, or
    // "refused" when it says it cannot do that now: see MediaControlRefused).
    virtual Status control(const std::string& session, MediaAction action) = 0;
    // Brings the player's window forward; false when the player cannot.
    virtual Result<bool> raise(const std::string& session) = 0;
    // Starts the application of the installed desktop entry `desktop_id`.
    virtual Status launch_desktop_app(const std::string& desktop_id) = 0;
    // The process behind the player, for its own volume.
    virtual std::optional<uint32_t> session_pid(const std::string& session) = 0;

    // The bytes behind a file: or http(s): art address, at most max_bytes + 1.
    virtual ArtBytes read_art(const std::string& url, size_t max_bytes) = 0;

    // Visible browser windows' titles (for the web music service of a
    // browser source).
    virtual std::vector<std::string> browser_window_titles() = 0;

    // Sleeps until a player may have come or gone, or `max` has passed.
    // Changed: woken by such a change; TimedOut: `max` passed; Unsupported:
    // this source cannot tell and returned at once (the caller polls).
    enum class Wait { Changed, TimedOut, Unsupported };
    virtual Wait wait_for_change(std::chrono::milliseconds max) {
        (void)max;
        return Wait::Unsupported;
    }
};

// The text control() fails with when the player says it cannot do the
// action now (instead of failing to answer).
inline constexpr const char* kMediaControlRefused = "refused";

// The system's playback volume.
class AudioMixer {
public:
    virtual ~AudioMixer() = default;
    // Sets the volume (0..1) when `set` is given, then reads it. The stream
    // of process `pid` when it has one, else the default output.
    virtual Result<float> volume(std::optional<uint32_t> pid, std::optional<float> set) = 0;
};

// A live peak reading of what the default output plays.
class PeakMeter {
public:
    virtual ~PeakMeter() = default;
    // The peak (0..1) since the last reading; none when the meter broke.
    virtual std::optional<float> peak() = 0;
};

class AudioLevelSource {
public:
    virtual ~AudioLevelSource() = default;
    // A meter on the default output; none when there is none now.
    virtual std::unique_ptr<PeakMeter> open_meter() = 0;
};

}  // namespace dz
