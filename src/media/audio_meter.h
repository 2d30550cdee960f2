#pragma once
// The audio level meter: while the pill shows playing media, the peak level
// of the default output about thirty times a second as `audio_level` to main.

#include "core/app.h"
#include "core/watcher_clock.h"
#include "platform/media_sessions.h"
#include "util/json.h"

#include <chrono>
#include <memory>

namespace dz {

inline constexpr std::chrono::milliseconds kMeterInterval{33};
inline constexpr std::chrono::milliseconds kMeterIdleNap{250};
inline constexpr std::chrono::milliseconds kMeterIdleHeartbeat{2000};
inline constexpr std::chrono::seconds kMeterMaxAge{10};

// The peak rounded to three decimals (half away from zero) in single
// precision, written as the shortest decimal that reads back as it: 0.0,
// 0.123, 1.0; null when not finite.
Json audio_level_json(float peak);

struct AudioMeterLoop {
    std::unique_ptr<PeakMeter> meter;
    MonoTime acquired{};
};

// One pass of the loop: sleeps, (re)acquires, reads and emits.
void audio_meter_pass(App& app, AudioLevelSource& source, AudioMeterLoop& loop, const WatcherClock& clock);

[[noreturn]] void run_audio_meter(App& app, AudioLevelSource& source, const WatcherClock& clock = {});

}  // namespace dz
