/*
 * Stats each given path with statx and serialises the result for the page. A path that is empty,
 * holds a NUL or cannot be stat-ed yields a record with exists false and only path and name set.
 */
#include "files/file_info.h"

#include "files/item_path.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace dz {

Json file_info_to_json(const FileInfo& info) {
    Json o = Json::object();
    o["path"] = info.path;
    o["name"] = info.name;
    o["exists"] = info.exists;
    o["isDirectory"] = info.is_directory;
    o["size"] = info.size;
    // A missing time becomes JSON null rather than 0.
    o["createdAtMs"] = info.created_at_ms ? Json(*info.created_at_ms) : Json(nullptr);
    o["modifiedAtMs"] = info.modified_at_ms ? Json(*info.modified_at_ms) : Json(nullptr);
    return o;
}

std::optional<uint64_t> unix_time_to_ms(int64_t seconds, int64_t nanoseconds) {
    if (seconds < 0) return std::nullopt;
    // Example: 1 second and 999,999,999 nanoseconds give 1999.
    return static_cast<uint64_t>(seconds) * 1000 + static_cast<uint64_t>(nanoseconds) / 1000000;
}

FileInfo inspect_file(const std::string& path) {
    FileInfo info;
    info.path = path;
    info.name = item_file_name(path).value_or(path);
    struct statx sx {};
    // A path holding a NUL names nothing on this system.
    if (path.empty() || path.find('\0') != std::string::npos) return info;
    // Flags 0 makes statx follow links. The birth time is requested but may not be filled.
    if (::statx(AT_FDCWD, path.c_str(), AT_STATX_SYNC_AS_STAT, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0)
        return info;
    info.exists = true;
    info.is_directory = S_ISDIR(sx.stx_mode);
    info.size = S_ISREG(sx.stx_mode) ? sx.stx_size : 0;
    info.modified_at_ms = unix_time_to_ms(sx.stx_mtime.tv_sec, sx.stx_mtime.tv_nsec);
    // stx_mask tells whether the file system filled in the birth time.
    info.created_at_ms = (sx.stx_mask & STATX_BTIME) ? unix_time_to_ms(sx.stx_btime.tv_sec, sx.stx_btime.tv_nsec)
                                                      : info.modified_at_ms;
    return info;
}

std::vector<FileInfo> inspect_files(const std::vector<std::string>& paths) {
    std::vector<FileInfo> out;
    out.reserve(paths.size());
    for (const auto& p : paths) out.push_back(inspect_file(p));
    return out;
}

}  // namespace dz
