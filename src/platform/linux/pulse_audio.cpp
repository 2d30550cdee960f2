/*
 * Reads or sets playback volume and opens a peak meter through PulseAudio, each time on a fresh
 * PulseSession. A PulseSession is a private main loop that is driven by hand in 50 ms steps
 * against a kPulseWaitMs deadline, so every wait ends. volume() first looks for sink inputs whose
 * application process id matches pid, then falls back to the default sink. open_meter records the
 * default sink's monitor as mono float samples and hands both the session and the stream to
 * PulseMeter, which drains queued data without blocking on each peak().
 */
#include "platform/linux/pulse_audio.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <vector>

namespace dz {

namespace {

using Clock = std::chrono::steady_clock;

// A private main loop and a context on it.
class PulseSession {
public:
    PulseSession() {
        ml_ = pa_mainloop_new();
        // When pa_mainloop_new fails, ctx_ stays null. connect() then returns false and error()
        // reports that PulseAudio is unavailable.
        if (ml_) ctx_ = pa_context_new(pa_mainloop_get_api(ml_), "DevoduZor");
    }
    ~PulseSession() {
        if (ctx_) {
            pa_context_disconnect(ctx_);
            pa_context_unref(ctx_);
        }
        if (ml_) pa_mainloop_free(ml_);
    }
    PulseSession(const PulseSession&) = delete;
    PulseSession& operator=(const PulseSession&) = delete;

    pa_context* ctx() { return ctx_; }

    // One round of the loop, waiting at most `ms`.
    bool step(int ms) {
        // ms is in milliseconds and prepare takes microseconds, so step(50) passes 50000. A
        // negative result from any stage ends the round as a failure.
        if (pa_mainloop_prepare(ml_, ms * 1000) < 0) return false;
        if (pa_mainloop_poll(ml_) < 0) return false;
        return pa_mainloop_dispatch(ml_) >= 0;
    }

    bool connect() {
        if (!ctx_) return false;
        // With NOAUTOSPAWN no server is started when none runs, so the loop below ends with false
        // instead of waiting on a new server.
        if (pa_context_connect(ctx_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return false;
        auto end = Clock::now() + std::chrono::milliseconds(kPulseWaitMs);
        for (;;) {
            pa_context_state_t st = pa_context_get_state(ctx_);
            if (st == PA_CONTEXT_READY) return true;
            // The state is checked before each step. A context that became ready during the last
            // step is therefore still accepted, while a failed or terminated context, or the
            // deadline, returns false.
            if (!PA_CONTEXT_IS_GOOD(st) || Clock::now() >= end) return false;
            if (!step(50)) return false;
        }
    }

    // Runs the loop until the operation is done (true) or the time is out.
    bool wait(pa_operation* op) {
        if (!op) return false;
        auto end = Clock::now() + std::chrono::milliseconds(kPulseWaitMs);
        bool done = false;
        for (;;) {
            if (pa_operation_get_state(op) == PA_OPERATION_DONE) {
                done = true;
                break;
            }
            if (pa_operation_get_state(op) == PA_OPERATION_CANCELLED || Clock::now() >= end) break;
            if (!step(50)) break;
        }
        // The operation is released on every path except a null one, so callers pass the
        // pa_operation straight in and never unref it themselves.
        pa_operation_unref(op);
        return done;
    }

    std::string error() const {
        return ctx_ ? pa_strerror(pa_context_errno(ctx_)) : "PulseAudio unavailable";
    }

    pa_mainloop* loop() { return ml_; }

private:
    pa_mainloop* ml_ = nullptr;
    pa_context* ctx_ = nullptr;
};

std::optional<std::string> default_sink(PulseSession& s) {
    std::optional<std::string> name;
    auto cb = [](pa_context*, const pa_server_info* i, void* u) {
        if (i && i->default_sink_name) *static_cast<std::optional<std::string>*>(u) = i->default_sink_name;
    };
    // A timeout or a failed operation yields none even if the callback already filled name.
    if (!s.wait(pa_context_get_server_info(s.ctx(), cb, &name))) return std::nullopt;
    return name;
}

struct SinkRead {
    bool found = false;
    pa_cvolume volume{};
    std::string monitor;
};

SinkRead read_sink(PulseSession& s, const std::string& name) {
    SinkRead r;
    auto cb = [](pa_context*, const pa_sink_info* i, int eol, void* u) {
        // List callbacks are called once more with eol set after the last entry. Only real entries
        // are copied, so found stays false when no sink has that name.
        if (eol || !i) return;
        auto* out = static_cast<SinkRead*>(u);
        out->found = true;
        out->volume = i->volume;
        if (i->monitor_source_name) out->monitor = i->monitor_source_name;
    };
    // A timed-out or failed operation clears found, even when the callback already ran.
    if (!s.wait(pa_context_get_sink_info_by_name(s.ctx(), name.c_str(), cb, &r))) r.found = false;
    return r;
}

struct InputRead {
    std::string pid;
    std::vector<std::pair<uint32_t, pa_cvolume>> inputs;
};

float level_of(const pa_cvolume& v) {
    // The loudest channel is taken relative to PA_VOLUME_NORM, and boosts are capped. A channel at
    // 1.5 times norm reads as 1.0.
    return std::min(1.0f, static_cast<float>(pa_cvolume_max(&v)) / static_cast<float>(PA_VOLUME_NORM));
}

pa_volume_t volume_of(float level) {
    // The level is clamped to [0, 1] and then scaled: 0.5 becomes round(0.5 × PA_VOLUME_NORM).
    return static_cast<pa_volume_t>(std::lround(std::clamp(level, 0.0f, 1.0f) * PA_VOLUME_NORM));
}

// Callers start ok at 0, so a success callback that never ran counts as failure.
void on_success(pa_context*, int ok, void* u) { *static_cast<int*>(u) = ok; }

class PulseMeter : public PeakMeter {
public:
    PulseMeter(std::unique_ptr<PulseSession> s, pa_stream* st) : s_(std::move(s)), st_(st) {}
    ~PulseMeter() override {
        if (st_) {
            pa_stream_disconnect(st_);
            pa_stream_unref(st_);
        }
    }

    std::optional<float> peak() override {
        // Take what the server sent since the last reading, without waiting.
        for (int i = 0; i < 32; ++i) {
            if (pa_mainloop_prepare(s_->loop(), 0) < 0 || pa_mainloop_poll(s_->loop()) < 0) return std::nullopt;
            int n = pa_mainloop_dispatch(s_->loop());
            if (n < 0) return std::nullopt;
            if (n == 0) break;
        }
        // Checked after dispatching, so a context or stream that died since the last reading is
        // noticed now. A stream that stopped being ready, for example because its monitor went
        // away, gives none.
        if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(s_->ctx())) || pa_stream_get_state(st_) != PA_STREAM_READY)
            return std::nullopt;
        bool fresh = false;
        float top = 0.0f;
        while (pa_stream_readable_size(st_) > 0) {
            const void* data = nullptr;
            size_t bytes = 0;
            if (pa_stream_peek(st_, &data, &bytes) < 0) return std::nullopt;
            if (bytes == 0) break;
            // A null pointer with a nonzero size marks a hole in the stream. It is dropped without
            // being read.
            if (data) {
                const float* f = static_cast<const float*>(data);
                for (size_t k = 0; k < bytes / sizeof(float); ++k) top = std::max(top, std::fabs(f[k]));
                fresh = true;
            }
            pa_stream_drop(st_);
        }
        // When no data arrived, the previous value is repeated rather than falling to zero. Before
        // the first data the value is 0.
        if (fresh) last_ = std::min(top, 1.0f);
        return last_;
    }

private:
    std::unique_ptr<PulseSession> s_;
    pa_stream* st_;
    float last_ = 0.0f;
};

}  // namespace

Result<float> PulseAudioMixer::volume(std::optional<uint32_t> pid, std::optional<float> set) {
    PulseSession s;
    if (!s.connect()) return Result<float>::fail("PulseAudio: " + s.error());

    if (pid) {
        InputRead in;
        in.pid = std::to_string(*pid);
        auto cb = [](pa_context*, const pa_sink_input_info* i, int eol, void* u) {
            if (eol || !i) return;
            auto* out = static_cast<InputRead*>(u);
            const char* p = pa_proplist_gets(i->proplist, PA_PROP_APPLICATION_PROCESS_ID);
            // The process id property is text, so it is compared with pid written in decimal.
            // Streams without a volume of their own are skipped.
            if (p && out->pid == p && i->has_volume) out->inputs.emplace_back(i->index, i->volume);
        };
        // A failed listing, or no stream for this pid, falls through to the default sink instead
        // of failing.
        if (s.wait(pa_context_get_sink_input_info_list(s.ctx(), cb, &in)) && !in.inputs.empty()) {
            float level = 0.0f;
            for (auto& [index, cv] : in.inputs) {
                if (set) {
                    // pa_cvolume_set writes one value to every channel, so a set also evens out
                    // the channel balance.
                    pa_cvolume_set(&cv, cv.channels, volume_of(*set));
                    int ok = 0;
                    if (!s.wait(pa_context_set_sink_input_volume(s.ctx(), index, &cv, on_success, &ok)) || !ok)
                        return Result<float>::fail("PulseAudio: " + s.error());
                }
                // cv was changed in place, so after a set this reports the requested level, not
                // one read back. With several streams the loudest is returned.
                level = std::max(level, level_of(cv));
            }
            return level;
        }
    }

    auto sink = default_sink(s);
    // A server that names an empty default sink counts as having no default output.
    if (!sink || sink->empty()) return Result<float>::fail("PulseAudio: sem saída de áudio padrão");
    SinkRead r = read_sink(s, *sink);
    if (!r.found) return Result<float>::fail("PulseAudio: " + s.error());
    if (set) {
        pa_cvolume_set(&r.volume, r.volume.channels, volume_of(*set));
        int ok = 0;
        if (!s.wait(pa_context_set_sink_volume_by_name(s.ctx(), sink->c_str(), &r.volume, on_success, &ok)) || !ok)
            return Result<float>::fail("PulseAudio: " + s.error());
        // The volume is read back so the result is what the server applied. If that read fails,
        // r.volume already holds the requested value.
        SinkRead again = read_sink(s, *sink);
        if (again.found) return level_of(again.volume);
    }
    return level_of(r.volume);
}

std::unique_ptr<PeakMeter> PulseLevelSource::open_meter() {
    auto s = std::make_unique<PulseSession>();
    if (!s->connect()) return nullptr;
    auto sink = default_sink(*s);
    if (!sink || sink->empty()) return nullptr;
    SinkRead r = read_sink(*s, *sink);
    // When the sink info gave no monitor name, the sink's name plus ".monitor" is used.
    std::string monitor = r.found && !r.monitor.empty() ? r.monitor : *sink + ".monitor";

    pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, kPeakRate, 1};
    pa_stream* st = pa_stream_new(s->ctx(), "DevoduZor level", &spec, nullptr);
    if (!st) return nullptr;
    pa_buffer_attr attr{};
    // A maxlength of -1 leaves the buffer size to the server. A fragsize of one float asks for
    // each value to be delivered as soon as it exists, which keeps each reading current.
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.fragsize = sizeof(float);
    // With DONT_MOVE the stream is not moved when the sink changes. It ends instead, and peak()
    // then reports none.
    auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_DONT_MOVE | PA_STREAM_PEAK_DETECT | PA_STREAM_ADJUST_LATENCY);
    if (pa_stream_connect_record(st, monitor.c_str(), &attr, flags) < 0) {
        pa_stream_unref(st);
        return nullptr;
    }
    auto end = Clock::now() + std::chrono::milliseconds(kPulseWaitMs);
    for (;;) {
        pa_stream_state_t state = pa_stream_get_state(st);
        if (state == PA_STREAM_READY) break;
        if (!PA_STREAM_IS_GOOD(state) || Clock::now() >= end || !s->step(50)) {
            pa_stream_disconnect(st);
            pa_stream_unref(st);
            return nullptr;
        }
    }
    // The meter takes ownership of the session and the stream. Its destructor body disconnects the
    // stream before the s_ member, and with it the context, is destroyed.
    return std::make_unique<PulseMeter>(std::move(s), st);
}

}  // namespace dz
