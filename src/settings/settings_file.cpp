/*
 * Loads, migrates and saves the settings record as settings.json in the data folder. At start-up,
 * startup_settings reads the file, moving an unreadable one aside. It then migrates the record in
 * memory and lets the system's autostart state override start_with_windows. After each accepted
 * change, the setters rewrite the whole file through save_settings.
 */
#include "settings/settings_file.h"

#include "util/private_file.h"

#include <cerrno>
#include <cstdio>

namespace dz {
namespace fs = std::filesystem;

fs::path settings_file_path(const fs::path& data_folder) { return data_folder / "settings.json"; }

fs::path settings_corrupt_path(const fs::path& settings_file) {
    return settings_file.parent_path() / "settings.corrupt.json";
}

Settings load_settings(const fs::path& path) {
    FileBytes file = read_whole_file(path);
    if (file.err == ENOENT || file.err == EISDIR) return make_default_settings();
    if (file.ok() && valid_utf8(file.bytes)) {
        if (Result<Settings> parsed = parse_settings_json(file.bytes)) return std::move(parsed.value());
    }
    // The defaults will be written over this file at the next change: keep
    // the user's values aside where they can be recovered.
    (void)::rename(path.c_str(), settings_corrupt_path(path).c_str());
    return make_default_settings();
}

Status save_settings(const fs::path& path, const Settings& settings) {
    if (Status s = create_private_folders(path.parent_path()); !s) return s;
    PrivateWrite how;
    how.refuse_read_only = true;  // as writing the file in place would
    return write_private_file(path, settings_to_file_text(settings), how);
}

void reconcile_autostart(Settings& settings, Autostart& autostart, const fs::path& path) {
    const bool real = autostart.is_enabled();
    if (real == settings.start_with_windows) return;
    settings.start_with_windows = real;
    (void)save_settings(path, settings);
}

Settings startup_settings(const fs::path& settings_file, Autostart& autostart) {
    Settings s = load_settings(settings_file);
    // Migration runs before reconciling, so a save made by reconcile_autostart also writes the
    // migrated values. When autostart already agrees, those values reach disk only at the next
    // accepted change.
    migrate_settings(s);
    reconcile_autostart(s, autostart, settings_file);
    return s;
}

}  // namespace dz
