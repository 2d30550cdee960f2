/*
 * Registers four synchronous commands that read or change the game mode's shared state and answer
 * with the status JSON or the last HUD payload.
 */
#include "game/game_commands.h"

#include "core/language.h"
#include "game/game_state.h"
#include "game/hud_payload.h"

namespace dz {

void register_game_commands(CommandTable& t) {
    t.add("fps_status", Mode::Sync, [](Call&) { return Outcome::value_of(fps_status_json(fps_status_snapshot())); });
    t.add("fps_start", Mode::Sync, [](Call&) {
        // The request is only a flag that the detection thread takes on a later pass; the notify
        // ends a detection resting on the foreground.
        game_flags().manual_request.exchange(true);
        set_fps_status_text(translate("Atalho recebido; aguardando um jogo em tela cheia."));
        game_flags().detection_wake.notify();
        return Outcome::value_of(fps_status_json(fps_status_snapshot()));
    });
    t.add("fps_stop", Mode::Sync, [](Call& c) {
        // The stop is counted first, so a detection pass or session begun earlier can no longer
        // replace this status or start.
        stop_fps_mode(translate("Modo FPS encerrado."));
        emit_hud_closing(c.app());
        game_flags().detection_wake.notify();
        return Outcome::value_of(fps_status_json(fps_status_snapshot()));
    });
    t.add("fps_hud_state", Mode::Sync, [](Call&) {
        auto p = last_hud_payload();
        return p ? Outcome::value_of(hud_payload_json(*p)) : Outcome::null();
    });
}

}  // namespace dz
