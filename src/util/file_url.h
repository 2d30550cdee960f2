#pragma once
// A local path as a file URL and back. A path's bytes need not be UTF-8, so
// a path that is not travels as its file URL, which is plain ASCII.

#include <optional>
#include <string>
#include <string_view>

namespace dz {

// The path a file URL names, byte for byte: "file:" and one or three
// slashes, then the path with each %XX (either case) read as the byte it
// gives; any other byte, a % without two hexadecimal digits included, is
// taken as it is. None for another scheme, a host part, or a NUL byte.
std::optional<std::string> path_of_file_url(std::string_view url);

}  // namespace dz
