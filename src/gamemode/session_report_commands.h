#pragma once
// The command that reads the stored session reports back for the settings page.

#include "core/dispatcher.h"

namespace dz {

// fps_sessions: the stored reports, the latest end first, at most 200; never fails.
Json session_reports_json();

void register_session_report_commands(CommandTable& t);

}  // namespace dz
