#pragma once
// Unpacks a verified update package (a gzip-compressed tar archive) into an
// empty private folder. Only plain files and folders are taken; a member
// with an absolute path, a ".." step, a link, a device or a kind this
// reader does not know refuses the whole package.

#include "util/status.h"

#include <cstdint>
#include <filesystem>
#include <string_view>

namespace dz {

// True when `name` is a relative path without "." or ".." steps once a
// leading "./" is dropped, and without NUL or backslash.
bool safe_member_name(std::string_view name);

// Unpacks `archive` into `dest`, which must exist and be empty. Files keep
// only their owner's execute bit (0700 or 0600), folders are 0700. The
// unpacked bytes may not exceed `max_bytes`. On failure `dest` is emptied
// again and the answer is one error text.
Status unpack_package(const std::filesystem::path& archive, const std::filesystem::path& dest, uint64_t max_bytes);

}  // namespace dz
