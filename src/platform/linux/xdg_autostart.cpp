#include "platform/linux/xdg_autostart.h"

#include "util/private_file.h"
#include "util/user_dirs.h"

#include <glib.h>

#include <cerrno>
#include <climits>
#include <unistd.h>
#include <vector>

namespace dz {
namespace fs = std::filesystem;

Result<fs::path> current_executable_path() {
    std::vector<char> buf(PATH_MAX + 1);
    ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
    if (n < 0) return Result<fs::path>::fail(system_error_text(errno));
    if (static_cast<size_t>(n) >= buf.size()) return Result<fs::path>::fail(system_error_text(ENAMETOOLONG));
    return fs::path(std::string(buf.data(), static_cast<size_t>(n)));
}

std::string desktop_exec_value(const std::string& program) {
    std::string quoted = "\"";
    for (char c : program) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted.push_back('\\');
        if (c == '%') quoted.push_back('%');  // a lone % would start a field code
        quoted.push_back(c);
    }
    quoted.push_back('"');
    // The value's own string escapes are undone before the quoting is.
    std::string value;
    for (char c : quoted) {
        switch (c) {
        case '\\': value += "\\\\"; break;
        case '\n': value += "\\n"; break;
        case '\t': value += "\\t"; break;
        case '\r': value += "\\r"; break;
        default: value.push_back(c);
        }
    }
    return value;
}

std::string autostart_entry_text(const std::string& program) {
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=DevoduZor\n"
           "Exec=" +
           desktop_exec_value(program) +
           "\n"
           "Terminal=false\n";
}

XdgAutostart::XdgAutostart(fs::path autostart_dir, ExePathFn exe_path)
    : dir_(std::move(autostart_dir)), exe_path_(std::move(exe_path)) {}

std::unique_ptr<XdgAutostart> XdgAutostart::from_environment() {
    fs::path config = xdg_config_home();
    if (config.empty()) config = fs::path("/tmp") / ".config";  // no home at all
    return std::make_unique<XdgAutostart>(config / "autostart", current_executable_path);
}

bool autostart_entry_switched_on(std::string_view text) {
    GKeyFile* kf = g_key_file_new();
    bool on = g_key_file_load_from_data(kf, text.data(), text.size(), G_KEY_FILE_NONE, nullptr);
    // A key that is missing or not a boolean reads as false here, which is
    // each key's default.
    auto flag = [kf](const char* key) {
        GError* err = nullptr;
        gboolean v = g_key_file_get_boolean(kf, G_KEY_FILE_DESKTOP_GROUP, key, &err);
        bool set = err == nullptr;
        if (err) g_error_free(err);
        return std::pair<bool, bool>{set, v != FALSE};
    };
    if (on) {
        // Desktops switch an entry off by writing one of these into it.
        auto [hidden_set, hidden] = flag(G_KEY_FILE_DESKTOP_KEY_HIDDEN);
        auto [enabled_set, enabled] = flag("X-GNOME-Autostart-enabled");
        if (hidden_set && hidden) on = false;
        if (enabled_set && !enabled) on = false;
    }
    g_key_file_free(kf);
    return on;
}

bool XdgAutostart::is_enabled() {
    // The session reads only regular files, and an entry it cannot read
    // starts nothing.
    FileBytes f = read_whole_file(entry_path());
    return f.ok() && autostart_entry_switched_on(f.bytes);
}

Status XdgAutostart::set_enabled(bool on) {
    const fs::path entry = entry_path();
    if (!on) {
        if (::unlink(entry.c_str()) == 0 || errno == ENOENT) return Status::ok();
        return Status::fail(system_error_text(errno));
    }
    Result<fs::path> exe = exe_path_();
    if (!exe) return Status::fail(exe.message());
    if (Status s = create_private_folders(dir_); !s) return s;
    PrivateWrite how;
    how.refuse_read_only = true;
    return write_private_file(entry, autostart_entry_text(exe.value().string()), how);
}

}  // namespace dz
