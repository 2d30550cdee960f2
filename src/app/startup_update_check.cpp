#include "app/startup_update_check.h"

#include "desktop/windows.h"
#include "updates/pending_update.h"
#include "updates/update_notice.h"
#include "updates/update_services.h"

namespace dz {

void run_startup_update_check(App& app) {
    auto info = run_update_check(app);
    if (!info) return;  // offline or a bad feed: the pages check again when opened
    // Stored before the window opens: its page asks for it as it loads.
    remember_update(*info);
    if (!info->available) return;
    notify_update_available(app, *info);
    open_window(app, "update");
    app.shell.emit("app_update_available", Json::parse(update_info_to_json(*info)));
}

}  // namespace dz
