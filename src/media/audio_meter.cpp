/*
 * Sends the default output's peak level to the "main" window while meter_wanted() is set.
 * run_audio_meter loops forever, waiting on meter_wake() while levels are unwanted and otherwise
 * calling audio_meter_pass. The AudioMeterLoop keeps one meter between passes, reopens it when it
 * is missing or too old, and drops it after a failed read.
 */
#include "media/audio_meter.h"

#include "media/media_state.h"

#include <cmath>
#include <string>

namespace dz {

Json audio_level_json(float peak) {
    // Rounds to thousandths: 0.12345 becomes 123.45, then 123, then 0.123.
    return float_json(std::round(peak * 1000.0f) / 1000.0f);
}

void audio_meter_pass(App& app, AudioLevelSource& source, AudioMeterLoop& loop, const WatcherClock& clock) {
    if (!meter_wanted().load()) {
        loop.meter.reset();
        clock.sleep(kMeterIdleNap);
        return;
    }
    clock.sleep(kMeterInterval);
    MonoTime now = clock.now();
    // A meter with no open time, or one held past kMeterMaxAge, is reopened. A failed open waits
    // for the next pass.
    if (!loop.meter || now - loop.acquired > kMeterMaxAge) {
        std::unique_ptr<PeakMeter> fresh = source.open_meter();
        loop.meter = std::move(fresh);
        loop.acquired = clock.now();
        if (!loop.meter) return;
    }
    std::optional<float> peak = loop.meter->peak();
    if (!peak) {
        loop.meter.reset();
        return;
    }
    app.shell.emit_to("main", "audio_level", audio_level_json(*peak));
}

void run_audio_meter(App& app, AudioLevelSource& source, const WatcherClock& clock) {
    AudioMeterLoop loop;
    loop.acquired = clock.now();
    for (;;) {
        // Nothing plays: sleep until the media watcher wants levels. The
        // time limit only guards a lost post.
        if (!meter_wanted().load()) {
            loop.meter.reset();
            meter_wake().wait(kMeterIdleHeartbeat);
            continue;
        }
        audio_meter_pass(app, source, loop, clock);
    }
}

}  // namespace dz
