#pragma once
// The media session watcher: once a second while a player is there (else
// when one comes), the session to show, what it plays and its art, turned
// into the media state the page draws. Emits media_state to main when the
// state's text changes.

#include "core/app.h"
#include "core/watcher_clock.h"
#include "media/media_state.h"
#include "platform/media_sessions.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace dz {

inline constexpr std::chrono::milliseconds kMediaPollInterval{1000};
// With no player on the bus the watcher sleeps until one comes (a bus
// signal wakes it), looking again at least this often.
inline constexpr std::chrono::milliseconds kMediaIdleRecheck{30000};
inline constexpr int kArtAttempts = 6;

// The session to show: the current one when it plays, the first playing one
// of the list, the current one when paused, the first paused one.
struct SessionPick {
    std::optional<std::string> session;
    bool list_failed = false;
    bool no_players = false;  // the list was read and held none
    std::string error;  // why the list could not be read
};
SessionPick pick_media_session(MediaSessions& sessions);

struct TrackCache {
    std::string key;
    std::optional<std::string> art;
    std::optional<std::string> site;
    int art_tries = 0;
};

// One art load, shared by the watcher and the place it runs.
struct ArtLoad {
    std::mutex mu;
    bool done = false;
    std::optional<std::string> art;
};

// Art loads whose track has changed may still be running; no more than this
// many run at once, so a player that changes tracks fast while its art
// server stalls cannot pile up threads.
inline constexpr int kArtLoadsAtOnce = 3;

// The watcher thread's memory between cycles.
struct MediaWatcher {
    bool open = false;  // the player registry is held
    bool no_players = false;  // the last cycle's list held no player
    TrackCache cache;
    std::string last_text;
    // The load in flight for the cache's track, if any. A slow art server
    // must not hold up the state: the state goes out without the art, and
    // the art follows in the first cycle after the load ends.
    std::shared_ptr<ArtLoad> art_load;
    std::shared_ptr<std::atomic<int>> art_loads_running = std::make_shared<std::atomic<int>>(0);
    // Where a load runs; in place when unset (tests hold or run it by hand).
    std::function<void(std::function<void()>)> run_art;
};

// Runs a load on a detached thread of its own.
void run_art_on_thread(std::function<void()> load);

// The state for this cycle (steps 2 to 10); keeps the registry and the cache.
MediaState media_cycle_state(MediaWatcher& w, MediaSessions& sessions, bool pill_enabled, bool dynamic_on);

// One cycle: reads the settings, builds the state, sets the meter flag and
// emits on a change.
void media_tick(App& app, MediaSessions& sessions, MediaWatcher& w);

[[noreturn]] void watch_media_sessions(App& app, MediaSessions& sessions, const WatcherClock& clock = {});

}  // namespace dz
