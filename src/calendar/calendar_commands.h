#pragma once
// The calendar commands: a checking proxy in front of the account
// service's calendar calls. Nothing about the calendar is kept here.

#include "account/account_api.h"

#include <optional>
#include <string>

namespace dz {

class CommandTable;

inline constexpr const char* kInvalidDate = "Data inválida.";
inline constexpr const char* kInvalidEvent = "Dados do evento inválidos.";

// Bodies of the commands, run on a worker.
ApiResult calendar_status(App& app);
ApiResult calendar_connect(App& app);
ApiResult calendar_disconnect(App& app);
ApiResult calendar_events(App& app, const std::string& time_min, const std::string& time_max);
// `request_id`, when given, travels in the body so that the service makes
// one event however often the page retries it.
ApiResult calendar_create_event(App& app, const std::string& title, const std::string& start, const std::string& end,
                                const std::optional<std::string>& request_id);

// The path of the events of [time_min, time_max], both encoded.
std::string calendar_events_path(const std::string& time_min, const std::string& time_max);

// calendar_status, calendar_connect, calendar_disconnect, calendar_events
// and calendar_create_event, all asynchronous.
void register_calendar_commands(CommandTable& t);

}  // namespace dz
