#include "app/update_window_commands.h"

#include "core/dispatcher.h"
#include "desktop/windows.h"

namespace dz {

void register_update_window_commands(CommandTable& t) {
    t.add("open_update_window", Mode::Sync, [](Call& c) {
        open_window(c.app(), "update");
        return Outcome::null();
    });
    // Destroyed, not hidden: its page starts afresh at the next opening.
    t.add("close_update_window", Mode::Sync, [](Call& c) {
        if (c.app().shell.window_exists("update")) close_window_thread(c.app(), "update");
        return Outcome::null();
    });
}

}  // namespace dz
