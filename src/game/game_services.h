#pragma once
// What a game-mode session drives: the foreground probe, the game's
// process, frame capture with its statistics, the hardware sensors and the
// report writer. The program wires the real ones; tests pass fakes.

#include "core/app.h"
#include "core/watcher_clock.h"
#include "game/game_candidate.h"
#include "platform/hardware_sensors.h"
#include "util/status.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace dz {

// The statistics of the frames captured so far, taken now.
struct FrameSnapshot {
    float fps = 0;
    float frame_ms = 0;
    float low1 = 0;
    float low01 = 0;
    uint64_t frame_count = 0;
    uint32_t stutters = 0;
};

// One running capture of a game's frames.
class SessionCapture {
public:
    virtual ~SessionCapture() = default;
    // The current statistics; all zero when they cannot be read.
    virtual FrameSnapshot snapshot() = 0;
    // Where frames come from: 0 none seen yet, 1 Present, 2 the damage
    // fallback.
    virtual uint32_t present_source() = 0;
    // Ends capture and joins its thread: no frame arrives afterwards.
    virtual void stop() = 0;
};

// What the session knows at its end, handed to the report writer.
struct SessionSummary {
    std::string game;
    uint32_t pid = 0;
    uint64_t started_at = 0;  // Unix ms
    uint64_t ended_at = 0;    // Unix ms
    float fps = 0, low1 = 0, low01 = 0;
    uint32_t stutters = 0;
    std::optional<float> max_gpu_temp;
    bool still_running = false;
    std::optional<uint32_t> exit_code;  // never known for a game that is not our child
};

struct GameServices {
    // The foreground window as a candidate; none when there is none.
    std::function<std::optional<GameCandidate>()> probe;
    // Follows the game's process for the session; null: it counts as gone.
    std::function<std::unique_ptr<ProcessWatch>(uint32_t pid)> watch_process;
    // Starts capturing the game's frames; the reason when it cannot.
    std::function<Result<std::unique_ptr<SessionCapture>>(const GameCandidate&)> start_capture;
    // The sensors for one session; null: every reading is absent.
    std::function<std::unique_ptr<HardwareSampler>()> open_sampler;
    // Forms, writes and announces the session's report.
    std::function<void(App&, const SessionSummary&)> write_report;
    // Sleeps until the foreground may have changed, `wake_fd` turns readable
    // or the time is up; false (or null) when it cannot wait.
    std::function<bool(std::chrono::milliseconds max, int wake_fd)> wait_for_change;
    WatcherClock clock;
    // The last pass looked at the foreground and found no game.
    bool found_none = false;
};

}  // namespace dz
