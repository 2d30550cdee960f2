/*
 * Turns an executable path into the lower-cased name stem that watchers compare;
 * window_process_name reads a process's /proc exe link and passes the path it finds to
 * executable_stem.
 */
#include "platform/linux/process_name.h"

#include <glib.h>
#include <unistd.h>

#include <climits>
#include <string>

namespace dz {

std::optional<std::string> executable_stem(std::string_view path) {
    constexpr std::string_view deleted = " (deleted)";
    // The kernel adds " (deleted)" to the exe link of a file removed after the process started.
    // Stripping it names "/usr/bin/Game.bin (deleted)" as "game", the same as the file that still
    // exists.
    if (path.size() > deleted.size() && path.substr(path.size() - deleted.size()) == deleted)
        path.remove_suffix(deleted.size());
    size_t slash = path.find_last_of('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") return std::nullopt;
    size_t dot = name.find_last_of('.');
    // A leading dot belongs to the name, not to an extension.
    if (dot != std::string_view::npos && dot > 0) name = name.substr(0, dot);
    // Full Unicode lower-casing; invalid UTF-8 is made valid first.
    gchar* valid = g_utf8_make_valid(name.data(), static_cast<gssize>(name.size()));
    gchar* lower = g_utf8_strdown(valid, -1);
    std::string out(lower);
    g_free(lower);
    g_free(valid);
    return out;
}

std::optional<std::string> window_process_name(long pid) {
    if (pid <= 0) return std::nullopt;
    std::string link = "/proc/" + std::to_string(pid) + "/exe";
    char buf[PATH_MAX];
    ssize_t n = readlink(link.c_str(), buf, sizeof buf);
    // readlink does not add a terminator. A length that fills the whole buffer may be cut short,
    // so it is refused.
    if (n <= 0 || static_cast<size_t>(n) >= sizeof buf) return std::nullopt;
    return executable_stem(std::string_view(buf, static_cast<size_t>(n)));
}

}  // namespace dz
