#include "media/audio_meter.h"

#include "media/media_state.h"

#include <charconv>
#include <cmath>
#include <string>

namespace dz {

Json audio_level_json(float peak) {
    if (!std::isfinite(peak)) return Json(nullptr);
    float level = std::round(peak * 1000.0f) / 1000.0f;
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, level);
    // The shortest text of the single-precision value, read as a double,
    // is what the JSON writer prints back (with ".0" for whole numbers).
    return Json(std::stod(std::string(buf, r.ptr)));
}

void audio_meter_pass(App& app, AudioLevelSource& source, AudioMeterLoop& loop, const WatcherClock& clock) {
    if (!meter_wanted().load()) {
        loop.meter.reset();
        clock.sleep(kMeterIdleNap);
        return;
    }
    clock.sleep(kMeterInterval);
    MonoTime now = clock.now();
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
