/*
 * Registers fps_sessions, a synchronous command that returns every stored session report as a JSON
 * array.
 */
#include "gamemode/session_report_commands.h"

#include "gamemode/session_reports.h"

namespace dz {

Json session_reports_json() {
    Json list = Json::array();
    // Keeps list_session_reports' order, latest end first, and its default limit.
    for (const SessionReport& r : list_session_reports(sessions_dir())) list.push_back(session_report_to_json(r));
    return list;
}

void register_session_report_commands(CommandTable& t) {
    t.add("fps_sessions", Mode::Sync, [](Call&) { return Outcome::value_of(session_reports_json()); });
}

}  // namespace dz
