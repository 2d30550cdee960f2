/*
 * Runs the game-detection loop: each iteration waits, copies the settings, decides through
 * detection_pass and, on a Start verdict, runs the whole session inline before returning. The stop
 * count is read after the wait and passed to request taking, status writes and session start, so
 * an fps_stop during the pass wins. found_none carries over between iterations and chooses between
 * resting on a foreground change and a fixed sleep.
 */
#include "game/game_detection.h"

#include "core/language.h"
#include "game/game_session.h"
#include "game/game_state.h"
#include "settings/settings_state.h"

namespace dz {

namespace {

// A poisoned settings lock gives no copy, which detection_pass turns into a Nothing verdict.
std::optional<Settings> copy_settings(App& app) {
    try {
        return app.states.get<SettingsState>().live.with([](const Settings& s) { return clone_settings(s); });
    } catch (const PoisonedLock&) {
        return std::nullopt;
    }
}

DetectionVerdict status(std::string text) {
    DetectionVerdict v;
    v.kind = DetectionVerdict::Kind::Status;
    v.status = std::move(text);
    return v;
}

}  // namespace

std::chrono::milliseconds detection_period(const std::optional<Settings>& s) {
    using std::chrono::milliseconds;
    if (!s) return milliseconds(1000);
    if (!s->fps_mode) return milliseconds(2000);
    if (s->fps_activation == "auto") return milliseconds(750);
    return milliseconds(1200);
}

DetectionVerdict detection_pass(const std::optional<Settings>& s, const std::function<bool()>& take_request,
                                const std::function<std::optional<GameCandidate>()>& probe) {
    if (!s) return {};
    if (!s->fps_mode) return status(translate("Modo FPS está desligado nas Configurações."));
    const bool requested = take_request();
    // Outside "auto", a pass with no pending request stays silent: Nothing, and no status is
    // written.
    if (!requested && s->fps_activation != "auto") return {};
    std::optional<GameCandidate> game = probe ? probe() : std::nullopt;
    if (!game) return status(translate("Aguardando um jogo em primeiro plano."));
    if (!game->covers_monitor || excluded_from_games(game->name))
        return status(translate("Aguardando um jogo em tela cheia ou sem bordas."));
    DetectionVerdict v;
    v.kind = DetectionVerdict::Kind::Start;
    v.status = status_with_name("Iniciando monitoramento de {name}\u2026", game->name);
    v.game = std::move(game);
    return v;
}

void game_detection_iteration(App& app, GameServices& svc) {
    const std::optional<Settings> before = copy_settings(app);
    WakeSignal& wake = game_flags().detection_wake;
    // A pass that found no game finds the same until the foreground, the
    // settings or a request changes.
    const bool rest = svc.found_none && svc.wait_for_change && before && before->fps_mode &&
                      before->fps_activation == "auto";
    // When resting does not apply, or wait_for_change is null or returns false, the pass sleeps
    // the period instead; the drain then clears wakes posted meanwhile so they do not end the next
    // rest at once.
    if (!rest || !svc.wait_for_change(kDetectionRestGuard, wake.fd())) svc.clock.sleep(detection_period(before));
    wake.drain();
    // A stop from here on outweighs what this pass finds.
    const uint64_t stops = fps_stop_count();
    const std::optional<Settings> now = copy_settings(app);
    DetectionVerdict v = detection_pass(now, [stops] { return take_fps_request_since(stops); }, svc.probe);
    // Only a Status while the mode is on counts as finding none; a disabled mode or a Start never
    // leads to a rest.
    svc.found_none = v.kind == DetectionVerdict::Kind::Status && now && now->fps_mode;
    if (v.kind == DetectionVerdict::Kind::Nothing) return;
    if (v.kind != DetectionVerdict::Kind::Start) {
        (void)set_fps_status_text_since(stops, v.status);
        return;
    }
    if (!begin_fps_session_since(stops, v.status)) return;
    run_fps_session(app, *v.game, svc, stops);
    // Cleared after the session returns, whatever ended it, so fps_status reports inactive.
    game_flags().session_active.store(false);
}

void run_game_detection(App& app, GameServices& svc) {
    for (;;) game_detection_iteration(app, svc);
}

}  // namespace dz
