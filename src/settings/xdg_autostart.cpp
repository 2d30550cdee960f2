/*
 * Turns starting at login on or off by writing or removing a desktop entry in the autostart folder
 * under the XDG config home. That home comes from XDG_CONFIG_HOME, else HOME, else the password
 * database, else /tmp. The entry's Exec value quotes the running executable's path, read from
 * /proc/self/exe, in two passes. XdgAutostart is given the path lookup as a function:
 * from_environment passes current_executable_path, and other callers can pass another.
 */
#include "settings/xdg_autostart.h"

#include "settings/private_file.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace dz {
namespace fs = std::filesystem;
namespace {

fs::path config_home() {
    // A relative XDG_CONFIG_HOME is invalid and must be ignored.
    if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && x[0] == '/') return x;
    if (const char* h = std::getenv("HOME"); h && *h) return fs::path(h) / ".config";
    // If 16384 bytes cannot hold the user's entry, getpwuid_r fails and the /tmp fallback below is
    // used.
    std::vector<char> buf(16384);
    struct passwd pw {};
    struct passwd* out = nullptr;
    if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &out) == 0 && out && out->pw_dir && *out->pw_dir)
        return fs::path(out->pw_dir) / ".config";
    return fs::path("/tmp") / ".config";
}

}  // namespace

Result<fs::path> current_executable_path() {
    std::vector<char> buf(PATH_MAX + 1);
    ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
    if (n < 0) return Result<fs::path>::fail(system_error_text(errno));
    // readlink neither adds a terminator nor reports truncation, so a result that fills the whole
    // buffer may be cut short and is refused.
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
    return std::make_unique<XdgAutostart>(config_home() / "autostart", current_executable_path);
}

bool XdgAutostart::is_enabled() {
    struct stat st {};
    // Only the entry's existence as a regular file counts; its Exec line is not compared.
    return ::stat(entry_path().c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

Status XdgAutostart::set_enabled(bool on) {
    const fs::path entry = entry_path();
    if (!on) {
        // Disabling when no entry exists succeeds.
        if (::unlink(entry.c_str()) == 0 || errno == ENOENT) return Status::ok();
        return Status::fail(system_error_text(errno));
    }
    Result<fs::path> exe = exe_path_();
    if (!exe) return Status::fail(exe.message());
    // The path is looked up before anything is written, so a failed lookup leaves an old entry as
    // it was.
    if (Status s = create_private_folders(dir_); !s) return s;
    return write_private_file_atomically(entry, autostart_entry_text(exe.value().string()));
}

}  // namespace dz
