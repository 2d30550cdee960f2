#pragma once
// The screen-recording detector: once a second, the captures in use (the
// consent store and OBS Studio's log), turned into a verdict that the page
// shows as a red dot with the time since the recording began. While it
// sees no capture and its sources can hear their changes, it rests until a
// log or the settings change.

#include "core/app.h"
#include "core/watcher_clock.h"
#include "platform/recording_sources.h"
#include "util/json.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dz {

inline constexpr std::chrono::milliseconds kRecordingPollInterval{1000};
// At rest, the longest wait between two looks: only a missed change waits
// this long.
inline constexpr std::chrono::milliseconds kRecordingRestGuard{30000};
inline constexpr size_t kObsLogTailBytes = 262144;
inline constexpr std::array<std::string_view, 2> CAPTURE_CAPABILITIES{"graphicsCaptureProgrammatic",
                                                                      "graphicsCaptureWithoutBorder"};
// Executable names of OBS Studio: the Windows ones, then Linux's.
inline constexpr std::array<std::string_view, 4> OBS_PROCESS_NAMES{"obs64.exe", "obs32.exe", "obs.exe", "obs"};

struct CaptureSession {
    std::string name;
    uint64_t start = 0;  // Unix seconds
};

// The application name a consent key stands for.
std::string capture_app_name(std::string_view key_name);

// Adds the captures in use under the key and all its subkeys (the key
// first, then each subkey's tree in order).
void collect_capture_consents(const ConsentKey& key, std::string_view key_name, uint64_t boot_time,
                              std::vector<CaptureSession>& out);

struct LocalTimeOfDay {
    int hour = 0, minute = 0, second = 0;
};

// When OBS Studio's running recording began, from its log: the last
// "==== Recording Start" not followed by "==== Recording Stop", OBS running,
// and the start line's time of day. `now_local` and `now_unix` come from one
// reading of the clock. `obs_running` is asked only when the log says a
// recording is on.
std::optional<uint64_t> obs_recording_since(std::string_view log, const std::function<bool()>& obs_running,
                                            LocalTimeOfDay now_local, int64_t now_unix);

bool is_obs_process(std::string_view name);

// The thread's memory between seconds.
struct RecordingDetector {
    std::string last_json;  // last emitted, empty at start
    uint32_t seen_seconds = 0;
};

// The verdict for this second's captures; counts consecutive seconds.
Json recording_verdict(RecordingDetector& d, const std::vector<CaptureSession>& captures);

// One second: reads the sources (only while dynamic_morvek and
// rec_indicator are on), decides, and on a change stores the snapshot and
// emits `screen_rec` to main. `now` is the one clock reading of the tick.
// True when it saw no capture: the next second decides the same unless a
// source or a setting changes.
bool recording_tick(App& app, RecordingSources& sources, RecordingDetector& d, WallTime now);

[[noreturn]] void watch_screen_recording(App& app, RecordingSources& sources, const WatcherClock& clock = {});

}  // namespace dz
