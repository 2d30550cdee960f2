#pragma once
// The add-event window: opened for a day, which its page takes once it has
// loaded; the finished event is checked and handed to the morvek window.

#include "core/app.h"
#include "util/json.h"

#include <optional>
#include <string>
#include <string_view>

namespace dz {

class CommandTable;

// Fails with "Data inválida." for a day is_valid_date refuses. Otherwise
// stores the day, sends it to the window when it is open, and opens it.
Status open_calendar_event_window(App& app, std::string_view date);

// The pending day, leaving none.
std::optional<std::string> take_calendar_event_date(App& app);

// Fails with "Evento inválido." for an event that does not pass the check;
// otherwise sends it unchanged to main as `calendar_event_saved`.
Status pass_saved_calendar_event(App& app, const Json& event);

void close_calendar_event_window(App& app);

// open_calendar_event, take_calendar_event_date, calendar_event_saved and
// close_calendar_event, all answered at once.
void register_calendar_event_commands(CommandTable& t);

}  // namespace dz
