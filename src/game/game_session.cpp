/*
 * Runs one game's measurement session on the detection thread: set-up starts capture, publishes an
 * empty payload, tells the main window to hide and places the HUD; a loop every 500 ms checks the
 * stop flag, the process and the foreground, reads capture and sensors, and publishes the payload;
 * teardown stops capture, writes a report when values were shown and closes the HUD. SessionState
 * carries held values, the running FPS average and the peak GPU temperature between passes. Every
 * status is guarded by the stop count taken when detection began.
 */
#include "game/game_session.h"

#include "core/clock.h"
#include "core/language.h"
#include "game/game_state.h"
#include "game/hud_window.h"
#include "settings/settings_state.h"

#include <cmath>

namespace dz {

namespace {

using std::chrono::duration_cast;
using std::chrono::seconds;

constexpr const char* kBlocked = "O servidor X não entregou os quadros do jogo; monitorando o hardware.";
constexpr const char* kLeft = "Jogo saiu do primeiro plano.";
constexpr const char* kActive = "Ativo: {name}";
constexpr const char* kDetecting = "Detectando quadros de {name}\u2026";
constexpr const char* kUnavailable = "Ativo: {name} \u2014 FPS indispon\u00edvel; hardware monitorado.";
constexpr const char* kWaitingAnother = "Aguardando outro jogo em tela cheia.";

std::optional<Settings> copy_settings(App& app) {
    try {
        return app.states.get<SettingsState>().live.with([](const Settings& s) { return clone_settings(s); });
    } catch (const PoisonedLock&) {
        return std::nullopt;
    }
}

// Drops the low 20 bits, e.g. 8589934592 bytes gives 8192; anything beyond uint32 clamps to
// UINT32_MAX.
std::optional<uint32_t> whole_mib(std::optional<uint64_t> bytes) {
    if (!bytes) return std::nullopt;
    uint64_t mib = *bytes >> 20;
    return static_cast<uint32_t>(mib > UINT32_MAX ? UINT32_MAX : mib);
}

struct Shown {
    float fps = 0, frame_ms = 0, low1 = 0, low01 = 0;
    uint64_t frames = 0;
};

struct LastFresh {
    MonoTime at;
    Shown values;
};

// The session's own state between passes.
struct SessionState {
    std::optional<LastFresh> last_fresh;
    bool ready = false;
    double fps_sum = 0;
    uint64_t fps_count = 0;
    HardwareReading reading;
    std::optional<float> max_gpu_temp;
};

Shown shown_of(const FrameSnapshot& s) { return Shown{s.fps, s.frame_ms, s.low1, s.low01, s.frame_count}; }

// The fresh-or-held rule: a fresh snapshot is shown and averaged; a stale
// one gives way to the last fresh values for up to 2 s.
Shown fresh_or_held(SessionState& st, const FrameSnapshot& snap, MonoTime now) {
    // Fresh needs at least two frames and a finite positive rate, so a capture that has seen at
    // most one present never counts.
    const bool fresh = snap.frame_count >= 2 && std::isfinite(snap.fps) && snap.fps > 0;
    if (fresh) {
        Shown v = shown_of(snap);
        st.last_fresh = LastFresh{now, v};
        st.ready = true;
        st.fps_sum += snap.fps;
        st.fps_count += 1;
        return v;
    }
    // Example: last fresh at 10 s; a stale snapshot at 11.5 s shows the held values, at 12.5 s its
    // own values. Only fresh snapshots feed the average.
    Shown v = st.last_fresh && now - st.last_fresh->at <= kHeldFor ? st.last_fresh->values : shown_of(snap);
    if (v.fps > 0 || v.frames != 0) st.ready = true;
    return v;
}

HudPayload build_payload(const Settings& s, const GameCandidate& game, const Shown& v, const SessionState& st,
                         uint32_t source) {
    HudPayload p;
    p.position = s.fps_position;
    p.name = game.name;
    p.shortcut = s.fps_shortcut;
    p.fps = v.fps;
    p.frame_ms = v.frame_ms;
    p.low1 = v.low1;
    p.low01 = v.low01;
    p.avg_fps = st.fps_count ? static_cast<float>(st.fps_sum / static_cast<double>(st.fps_count)) : 0.0f;
    p.target = hud_target(s.fps_target, game.refresh_hz);
    p.opacity = s.fps_opacity;
    p.metric = s.fps_metric;
    p.show_ram = s.fps_show_ram;
    p.ready = st.ready;
    p.cpu_temp = std::nullopt;
    p.gpu_temp = st.reading.gpu_temp;
    p.gpu_usage = st.reading.gpu_usage;
    p.cpu_usage = st.reading.cpu_usage;
    p.ram_usage = st.reading.ram_usage;
    p.vram_used_mb = whole_mib(st.reading.vram_used);
    p.vram_total_mb = whole_mib(st.reading.vram_total);
    p.temp_warn = s.fps_temp_warn;
    p.temp_crit = s.fps_temp_crit;
    p.expanded = game_flags().hud_expanded.load();
    p.source = source;
    return p;
}

}  // namespace

// Examples: target 0 at 144 Hz gives 144; target 0 at 60 Hz or an unread 0 gives 60; target 90
// gives 90 at any refresh rate.
uint32_t hud_target(uint32_t fps_target, uint32_t refresh_hz) {
    if (fps_target != 0) return fps_target;
    return refresh_hz >= 61 ? refresh_hz : 60;
}

float max_temperature(std::optional<float> held, float sample) {
    // With nothing held the sample is taken as is, even NaN; a held NaN gives way to the next
    // sample.
    if (!held) return sample;
    if (std::isnan(*held)) return sample;
    if (std::isnan(sample)) return *held;
    return std::max(*held, sample);
}

void run_fps_session(App& app, const GameCandidate& game, GameServices& svc, uint64_t stops) {
    const WatcherClock& clock = svc.clock;
    GameModeFlags& flags = game_flags();
    // Every status of the session goes through here: none lands after an
    // fps_stop, whatever the session was doing when it came.
    auto status = [stops](std::string text) { return set_fps_status_text_since(stops, std::move(text)); };

    // Set-up.
    std::unique_ptr<SessionCapture> capture;
    if (svc.start_capture) {
        auto started = svc.start_capture(game);
        if (started) capture = std::move(*started);
    }
    // Without a capture the session still runs on hardware readings, with all-zero snapshots.
    if (!capture) (void)status(translate(kBlocked));
    auto stop_capture = [&] {
        if (capture) capture->stop();
    };
    auto source = [&]() -> uint32_t { return capture ? capture->present_source() : 0; };

    std::optional<Settings> start_settings = copy_settings(app);
    // Capture may already be running, so it is stopped before returning.
    if (!start_settings) {
        stop_capture();
        return;
    }

    SessionState st;
    publish_hud_payload(app, build_payload(*start_settings, game, Shown{}, st, source()));
    app.shell.emit_to("main", "fps_mode_transition", "hide");
    clock.sleep(kHudSettle);

    // Without a HUD window the session ends at once with no report: capture stopped and the main
    // window's mode shown again.
    if (!ensure_hud_window(app)) {
        stop_capture();
        emit_fps_mode_show(app);
        return;
    }
    place_hud_window(app, game.monitor, start_settings->fps_position, start_settings->fps_hide_from_capture);
    raise_hud_topmost(app);

    std::unique_ptr<HardwareSampler> sampler = svc.open_sampler ? svc.open_sampler() : nullptr;
    std::unique_ptr<ProcessWatch> process = svc.watch_process ? svc.watch_process(game.pid) : nullptr;
    auto alive = [&] { return process && process->alive(); };

    const MonoTime session_start = clock.now();
    // Backdated 2 s so the first pass reads the sensors at once.
    MonoTime sensor_timer = session_start - seconds(2);
    const uint64_t started_at = static_cast<uint64_t>(unix_ms(clock.wall()));
    MonoTime placement_timer = session_start;
    std::string last_position = start_settings->fps_position;
    bool last_capture_flag = start_settings->fps_hide_from_capture;

    // The loop.
    for (;;) {
        if (!flags.session_active.load()) break;
        // A null process watch counts as gone, so without watch_process the session ends before
        // its first pass.
        if (!alive()) break;
        clock.sleep(kSessionPass);
        // fps_stop during the sleep: end here rather than probe and sample
        // for nothing.
        if (!flags.session_active.load()) break;

        std::optional<GameCandidate> front = svc.probe ? svc.probe() : std::nullopt;
        // The session ends when another process takes the foreground or the game stops covering
        // its monitor.
        if (!front || front->pid != game.pid || !front->covers_monitor) {
            (void)status(translate(kLeft));
            break;
        }
        std::optional<Settings> s = copy_settings(app);
        // A poisoned settings lock or the mode turned off ends the session without a status.
        if (!s || !s->fps_mode) break;

        const MonoTime now = clock.now();
        FrameSnapshot snap = capture ? capture->snapshot() : FrameSnapshot{};
        Shown shown = fresh_or_held(st, snap, now);

        // Whole seconds, truncated: sensors are read once at least 1 s has passed, roughly every
        // other pass.
        if (duration_cast<seconds>(now - sensor_timer).count() != 0) {
            st.reading = sampler ? sampler->sample(s->fps_metric == "temperature", s->fps_show_ram, game.pid)
                                 : HardwareReading{};
            // Only a present GPU temperature updates the peak that becomes the report's
            // max_gpu_temp.
            if (st.reading.gpu_temp) st.max_gpu_temp = max_temperature(st.max_gpu_temp, *st.reading.gpu_temp);
            sensor_timer = now;
        }

        if (!ensure_hud_window(app)) break;

        // A stop that came since the session began, during this pass's
        // probe, sample or window check included, keeps its own status and
        // ends the session here.
        const char* text = st.ready                             ? kActive
                           : !capture                           ? kUnavailable
                           : now - session_start <= kDetectGrace ? kDetecting
                                                                : kUnavailable;
        // Ready gives Active; no capture gives Unavailable at once; otherwise Detecting for the
        // first 8 s, then Unavailable. A false return means a stop came since `stops`.
        if (!status(status_with_name(text, game.name))) break;

        HudPayload payload = build_payload(*s, game, shown, st, source());

        if (s->fps_position != last_position || s->fps_hide_from_capture != last_capture_flag ||
            duration_cast<seconds>(now - placement_timer).count() > 3) {
            place_hud_window(app, game.monitor, s->fps_position, s->fps_hide_from_capture);
            raise_hud_topmost(app);
            last_position = s->fps_position;
            last_capture_flag = s->fps_hide_from_capture;
            placement_timer = now;
        }
        publish_hud_payload(app, payload);
    }

    // Teardown.
    stop_capture();
    // Capture stops before the final snapshot, so the report's figures can no longer move; the
    // detail panel is closed for the next session.
    flags.hud_expanded.exchange(false);
    // The exit code of a process that is not our child cannot be read:
    // an ended game's code stays unknown.
    const bool still_running = alive();
    if (st.ready) {
        FrameSnapshot last = capture ? capture->snapshot() : FrameSnapshot{};
        SessionSummary sum;
        sum.game = game.name;
        sum.pid = game.pid;
        sum.started_at = started_at;
        sum.ended_at = static_cast<uint64_t>(unix_ms(clock.wall()));
        // The report takes the last snapshot's values, not the average the HUD showed.
        sum.fps = last.fps;
        sum.low1 = last.low1;
        sum.low01 = last.low01;
        sum.stutters = last.stutters;
        sum.max_gpu_temp = st.max_gpu_temp;
        sum.still_running = still_running;
        if (svc.write_report) svc.write_report(app, sum);
    }
    emit_hud_closing(app);
    // The closing event gets kHudSettle before the payload is cleared and the window closed.
    clock.sleep(kHudSettle);
    clear_last_hud_payload();
    if (app.shell.window_exists("hud")) (void)app.shell.close_window("hud");
    emit_fps_mode_show(app);
    // The flag is still set only when no stop came, so the stop's own status is never replaced
    // here.
    if (flags.session_active.load()) (void)status(translate(kWaitingAnother));
    sampler.reset();
}

}  // namespace dz
