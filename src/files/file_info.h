#pragma once
// What one path is now: the record `inspect_files` answers for each path.

#include "util/json.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace dz {

struct FileInfo {
    std::string path;  // exactly as given
    std::string name;  // the file name, or the whole path when it has none
    bool exists = false;
    bool is_directory = false;
    uint64_t size = 0;  // regular files only
    std::optional<uint64_t> created_at_ms;
    std::optional<uint64_t> modified_at_ms;
};

// Keys in the record's order: path, name, exists, isDirectory, size,
// createdAtMs, modifiedAtMs.
Json file_info_to_json(const FileInfo& info);

// Seconds and nanoseconds since 1970 as Unix milliseconds, the part below a
// millisecond cut; none before 1970.
std::optional<uint64_t> unix_time_to_ms(int64_t seconds, int64_t nanoseconds);

// Reads the item's metadata, following links. The creation time is the
// birth time where the file system keeps one, else the last-write time.
FileInfo inspect_file(const std::string& path);

std::vector<FileInfo> inspect_files(const std::vector<std::string>& paths);

}  // namespace dz
