#pragma once
// settings.json: read once at start-up, rewritten whole after every accepted
// change.

#include "settings/autostart.h"
#include "settings/settings.h"
#include "util/status.h"

#include <filesystem>

namespace dz {

// `data_folder` joined with settings.json; creates nothing.
std::filesystem::path settings_file_path(const std::filesystem::path& data_folder);

// settings.corrupt.json beside `settings_file`.
std::filesystem::path settings_corrupt_path(const std::filesystem::path& settings_file);

// The record stored at `path`. Anything that is not one valid record gives
// the defaults. No file, or a folder in its place, is left as it is; a file
// that does not read as a record (unreadable, empty, invalid UTF-8, a
// byte-order mark, a repeated member, trailing text...) is first moved to
// settings.corrupt.json, replacing an older one, so that the next save does
// not take the user's values with it.
Settings load_settings(const std::filesystem::path& path);

// Writes the whole record to `path` (two-space indentation, no final line
// break), creating the folder when missing. A failure is the system's text;
// the old file then stays as it was.
Status save_settings(const std::filesystem::path& path, const Settings& settings);

// The system's state of start with the system wins: when it differs from the
// record, the record takes it and is saved (a failed save is ignored; the
// corrected value stays in memory). When they agree nothing is written.
void reconcile_autostart(Settings& settings, Autostart& autostart, const std::filesystem::path& path);

// Start-up in one call: load, migrate, reconcile.
Settings startup_settings(const std::filesystem::path& settings_file, Autostart& autostart);

}  // namespace dz
