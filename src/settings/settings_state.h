#pragma once
// The one live Settings record of the process, behind its lock, with the
// file it is saved to.

#include "settings/settings.h"
#include "util/guarded.h"

#include <filesystem>
#include <utility>

namespace dz {

struct SettingsState {
    SettingsState(Settings initial, std::filesystem::path settings_file)
        : live(std::move(initial)), file(std::move(settings_file)) {}

    // Readers copy what they need and release; only the three setters and
    // the sync apply change it, saving to `file` while they hold the lock.
    Guarded<Settings> live;
    const std::filesystem::path file;
};

}  // namespace dz
