/*
 * Builds the program's single command table. It does this by handing one fresh table to every
 * area's register function in turn, then returning it by value. Each area adds its own named rows,
 * so a command that is not registered here cannot be called.
 */
#include "app/command_table.h"
#include "app/core_commands.h"
#include "app/data_store.h"
#include "app/update_window_commands.h"
#include "account/account_commands.h"
#include "calendar/calendar_commands.h"
#include "clipboard/clipboard_commands.h"
#include "core/dispatcher.h"
#include "desktop/calendar_event_window.h"
#include "desktop/window_commands.h"
#include "media/media_commands.h"
#include "files/files_commands.h"
#include "gamemode/session_report_commands.h"
#include "game/game_commands.h"
#include "settings/settings_commands.h"
#include "spotlight/launcher_commands.h"
#include "spotlight/app_commands.h"
#include "spotlight/search_commands.h"
#include "updates/update_commands.h"
#include "web/web_services.h"

namespace dz {

// Every area adds its own rows; this is the one place that knows them all.
CommandTable build_command_table() {
    // All areas write into this one table. A new area's commands become reachable only once its
    // register call is added to this sequence.
    CommandTable t;
    register_core_commands(t);
    register_data_commands(t);
    register_settings_commands(t);
    register_desktop_commands(t);
    register_account_commands(t);
    register_calendar_commands(t);
    register_calendar_event_commands(t);
    register_clipboard_commands(t);
    register_launcher_commands(t);
    register_media_commands(t);
    register_files_commands(t);
    register_search_commands(t);
    register_app_commands(t);
    register_session_report_commands(t);
    register_game_commands(t);
    register_update_commands(t);
    register_update_window_commands(t);
    register_web_commands(t);
    return t;
}

}  // namespace dz
