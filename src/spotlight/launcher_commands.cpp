/*
 * Registers the launcher's synchronous commands, each a thin bridge from the call's arguments to
 * the window, shortcut, timer, data and widget functions. spotlight_open toggles the window on a
 * thread obtained through launcher_threads, so the call returns at once. The others do their work
 * inside the call. The timer commands all act on the store spotlight_timers() returns, and adding
 * a timer passes now_ms() beside the requested due value. spotlight_widget does no work of its
 * own: it forwards the action text as a spotlight_widget event to the window labelled main.
 */
#include "spotlight/launcher_commands.h"

#include "core/clock.h"
#include "core/data_dir.h"
#include "core/dispatcher.h"
#include "core/language.h"
#include "platform/key_layout.h"
#include "spotlight/launcher_threads.h"
#include "spotlight/shortcut_key_label.h"
#include "spotlight/spotlight_data.h"
#include "spotlight/spotlight_log.h"
#include "spotlight/spotlight_shortcut.h"
#include "spotlight/spotlight_timers.h"
#include "spotlight/spotlight_window.h"

namespace dz {

void register_launcher_commands(CommandTable& t) {
    t.add("spotlight_open", Mode::Sync, [](Call& call) {
        // Winning the focus waits for the window to be mapped, which the
        // main thread does: the toggle runs beside it, not on it.
        App app = call.app();
        launcher_threads(app).spawn("toggle_spotlight_thread", [app]() mutable { toggle_spotlight(app); });
        return Outcome::null();
    });
    t.add("spotlight_close", Mode::Sync, [](Call& call) {
        spotlight_log("fecha: pedido pela página");
        hide_spotlight(call.app());
        return Outcome::null();
    });
    t.add("spotlight_record_shortcut", Mode::Sync, [](Call& call) {
        spotlight_record_shortcut(call.boolean("start"), now_ms(), call.window());
        return Outcome::null();
    });
    t.add("spotlight_shortcut_label", Mode::Sync, [](Call& call) {
        const std::string text = call.text("text");
        return Outcome::value_of(
            Json(spotlight_shortcut_label(text, ui_language(), call.app().states.try_get<KeyLayout>())));
    });
    t.add("spotlight_timer_add", Mode::Sync, [](Call& call) {
        const std::string label = call.text("label");
        const uint64_t due = call.unsigned_int("due");
        Result<uint64_t> id = add_spotlight_timer(spotlight_timers(), label, due, now_ms());
        // The message from a failed add becomes the command's error, and a successful add replies
        // with the new timer's id.
        if (!id) return Outcome::error(id.message());
        return Outcome::value_of(Json(*id));
    });
    t.add("spotlight_timer_list", Mode::Sync,
          [](Call&) { return Outcome::value_of(list_spotlight_timers(spotlight_timers())); });
    t.add("spotlight_timer_cancel", Mode::Sync, [](Call& call) {
        cancel_spotlight_timer(spotlight_timers(), call.unsigned_int("id"));
        return Outcome::null();
    });
    t.add("spotlight_take_alert", Mode::Sync, [](Call&) { return Outcome::value_of(take_timer_alert()); });
    t.add("spotlight_data", Mode::Sync,
          [](Call& call) { return Outcome::value_of(spotlight_data(call.app(), data_dir())); });
    t.add("spotlight_widget", Mode::Sync, [](Call& call) {
        const std::string action = call.text("action");
        call.app().shell.emit_to("main", "spotlight_widget", Json(action));
        return Outcome::null();
    });
}

}  // namespace dz
