/*
 * Pure string functions over POSIX paths that never touch the file system. A shared trimming step
 * drops trailing slashes and "." components, then name and parent are split at the last "/".
 * Extension and stem split a name at its last dot and treat a leading dot as part of the name, so
 * the two agree.
 */
#include "files/item_path.h"

namespace dz {
namespace {

// The path with trailing separators and "." components taken off; the
// root stays "/".
std::string_view without_trailing_dots(std::string_view path) {
    // Loops because removing "/." can expose more slashes: "a//./" becomes "a//.", then "a//",
    // then "a".
    for (;;) {
        while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
        if (path == ".") return {};
        if (path.size() >= 2 && path.substr(path.size() - 2) == "/.") {
            path.remove_suffix(1);
            continue;
        }
        return path;
    }
}

}  // namespace

std::optional<std::string> item_file_name(std::string_view path) {
    std::string_view p = without_trailing_dots(path);
    if (p.empty() || p == "/") return std::nullopt;
    size_t slash = p.rfind('/');
    std::string_view last = slash == std::string_view::npos ? p : p.substr(slash + 1);
    if (last.empty() || last == "..") return std::nullopt;
    return std::string(last);
}

std::optional<std::string> item_parent(std::string_view path) {
    std::string_view p = without_trailing_dots(path);
    if (p.empty() || p == "/") return std::nullopt;
    size_t slash = p.rfind('/');
    if (slash == std::string_view::npos) return std::string();
    std::string_view parent = p.substr(0, slash);
    while (parent.size() > 1 && parent.back() == '/') parent.remove_suffix(1);
    return std::string(parent.empty() ? "/" : parent);
}

std::string join_item_path(std::string_view parent, std::string_view name) {
    std::string out(parent);
    // An empty parent gives the bare name, which matches item_parent's "" for a name with no
    // folder.
    if (!out.empty() && out.back() != '/') out += '/';
    out += name;
    return out;
}

std::optional<std::string> item_extension(std::string_view file_name) {
    size_t dot = file_name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return std::nullopt;
    return std::string(file_name.substr(dot + 1));
}

std::string item_stem(std::string_view file_name) {
    size_t dot = file_name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return std::string(file_name);
    return std::string(file_name.substr(0, dot));
}

}  // namespace dz
