#pragma once
// The media session watcher: once a second, the session to show, what it
// plays and its art, turned into the media state the page draws. Emits
// media_state to main when the state's text changes.

#include "core/app.h"
#include "desktop/watcher_clock.h"
#include "media/media_state.h"
#include "platform/media_sessions.h"

#include <chrono>
#include <optional>
#include <string>

namespace dz {

inline constexpr std::chrono::milliseconds kMediaPollInterval{1000};
inline constexpr int kArtAttempts = 6;

// The session to show: the current one when it plays, the first playing one
// of the list, the current one when paused, the first paused one.
struct SessionPick {
    std::optional<std::string> session;
    bool list_failed = false;
    std::string error;  // why the list could not be read
};
SessionPick pick_media_session(MediaSessions& sessions);

struct TrackCache {
    std::string key;
    std::optional<std::string> art;
    std::optional<std::string> site;
    int art_tries = 0;
};

// The watcher thread's memory between cycles.
struct MediaWatcher {
    bool open = false;  // the player registry is held
    TrackCache cache;
    std::string last_text;
};

// The state for this cycle (steps 2 to 10); keeps the registry and the cache.
MediaState media_cycle_state(MediaWatcher& w, MediaSessions& sessions, bool pill_enabled, bool dynamic_on);

// One cycle: reads the settings, builds the state, sets the meter flag and
// emits on a change.
void media_tick(App& app, MediaSessions& sessions, MediaWatcher& w);

[[noreturn]] void watch_media_sessions(App& app, MediaSessions& sessions, const WatcherClock& clock = {});

}  // namespace dz
