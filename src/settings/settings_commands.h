#pragma once
// Helpers of the settings commands that other areas call too (the set-up
// routine, the settings sync).

#include "core/app.h"
#include "settings/settings.h"
#include "util/status.h"

namespace dz {

class CommandTable;

// get_settings, get_language and the set_*_setting commands.
void register_settings_commands(CommandTable& t);

// Sends settings_changed with the whole record to every window.
Status emit_settings_changed(App& app, const Settings& settings);

// eyes_active = dynamic_morvek and center_display is exactly "eyes";
// typing_active = eyes_active and eyes_typing. Returns typing_active.
bool apply_eyes_flags(const Settings& settings);

}  // namespace dz
