/*
 * Runs the add-event window's commands. A chosen day is parked in the PendingEventDate state and
 * pushed to an already open page, and the page takes it once. A finished event must pass
 * is_valid_event_draft before it goes to the main window.
 */
#include "desktop/calendar_event_window.h"

#include "core/dispatcher.h"
#include "desktop/desktop_state.h"
#include "desktop/event_draft.h"
#include "desktop/windows.h"

namespace dz {

namespace {

constexpr const char* kLabel = "calendar_event";

// A poisoned or missing slot keeps nothing and reads as nothing: the page
// then waits for the user's own day.
void store_day(App& app, std::string day) {
    auto* slot = app.states.try_get<PendingEventDate>();
    if (!slot) return;
    try {
        slot->value.with([&](std::optional<std::string>& v) { v = std::move(day); });
    } catch (const PoisonedLock&) {
    }
}

// With `take`, the slot is cleared inside the same locked call that copies it, so two takers never
// both receive one day.
std::optional<std::string> read_day(App& app, bool take) {
    auto* slot = app.states.try_get<PendingEventDate>();
    if (!slot) return std::nullopt;
    try {
        return slot->value.with([&](std::optional<std::string>& v) {
            std::optional<std::string> out = v;
            if (take) v.reset();
            return out;
        });
    } catch (const PoisonedLock&) {
        return std::nullopt;
    }
}

}  // namespace

Status open_calendar_event_window(App& app, std::string_view date) {
    if (!is_valid_date(date)) return Status::fail("Data inválida.");
    // Storing first lets the emitted value come back from the slot; when the slot is missing or
    // poisoned the open page receives an empty string.
    store_day(app, std::string(date));
    // An open page hears the day at once; the copy stays pending for a
    // page that reloads meanwhile.
    if (app.shell.window_exists(kLabel))
        app.shell.emit_to(kLabel, "calendar_event_date", Json(read_day(app, false).value_or("")));
    // Opening comes last whether or not the day was sent, so a page built now finds the day
    // through take_calendar_event_date.
    open_window(app, kLabel);
    return Status::ok();
}

std::optional<std::string> take_calendar_event_date(App& app) { return read_day(app, true); }

Status pass_saved_calendar_event(App& app, const Json& event) {
    if (!is_valid_event_draft(event)) return Status::fail("Evento inválido.");
    app.shell.emit_to("main", "calendar_event_saved", event);
    return Status::ok();
}

// Closing goes through close_window_thread and only when the window exists, so a second close does
// nothing.
void close_calendar_event_window(App& app) {
    if (app.shell.window_exists(kLabel)) close_window_thread(app, kLabel);
}

void register_calendar_event_commands(CommandTable& t) {
    t.add("open_calendar_event", Mode::Sync, [](Call& c) {
        Status s = open_calendar_event_window(c.app(), c.text("date"));
        return s ? Outcome::null() : Outcome::error(s.message());
    });
    t.add("take_calendar_event_date", Mode::Sync, [](Call& c) {
        std::optional<std::string> day = take_calendar_event_date(c.app());
        // With no pending day the page is answered with JSON null rather than an empty string.
        return Outcome::value_of(day ? Json(std::move(*day)) : Json(nullptr));
    });
    t.add("calendar_event_saved", Mode::Sync, [](Call& c) {
        Status s = pass_saved_calendar_event(c.app(), c.any("event"));
        return s ? Outcome::null() : Outcome::error(s.message());
    });
    t.add("close_calendar_event", Mode::Sync, [](Call& c) {
        close_calendar_event_window(c.app());
        return Outcome::null();
    });
}

}  // namespace dz
