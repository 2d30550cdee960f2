#include "settings/settings_file.h"

#include "settings/private_file.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace dz {
namespace fs = std::filesystem;
namespace {

// The file's bytes; none on any failure or when it is not a regular file
// (a folder, a pipe that could block us).
std::optional<std::string> read_regular_file(const fs::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    std::optional<std::string> out;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        std::string bytes;
        char buf[8192];
        for (;;) {
            ssize_t n = ::read(fd, buf, sizeof buf);
            if (n == 0) {
                out = std::move(bytes);
                break;
            }
            if (n < 0) {
                if (errno == EINTR) continue;
                break;
            }
            bytes.append(buf, static_cast<size_t>(n));
        }
    }
    ::close(fd);
    return out;
}

}  // namespace

fs::path settings_file_path(const fs::path& data_folder) { return data_folder / "settings.json"; }

Settings load_settings(const fs::path& path) {
    std::optional<std::string> bytes = read_regular_file(path);
    if (!bytes || !valid_utf8(*bytes)) return make_default_settings();
    Result<Settings> parsed = parse_settings_json(*bytes);
    if (!parsed) return make_default_settings();
    return std::move(parsed.value());
}

Status save_settings(const fs::path& path, const Settings& settings) {
    if (Status s = create_private_folders(path.parent_path()); !s) return s;
    return write_private_file_atomically(path, settings_to_file_text(settings));
}

void reconcile_autostart(Settings& settings, Autostart& autostart, const fs::path& path) {
    const bool real = autostart.is_enabled();
    if (real == settings.start_with_windows) return;
    settings.start_with_windows = real;
    (void)save_settings(path, settings);
}

Settings startup_settings(const fs::path& settings_file, Autostart& autostart) {
    Settings s = load_settings(settings_file);
    migrate_settings(s);
    reconcile_autostart(s, autostart, settings_file);
    return s;
}

}  // namespace dz
