#pragma once
// Reading a whole file that must be an ordinary file: opened without
// blocking and checked before any read, so a named pipe, a device or a
// socket never holds the reading thread.

#include "util/status.h"

#include <cstdint>
#include <string>

namespace dz {

// The file's bytes, or a one-line reason: it cannot be opened, it is not a
// regular file, or it holds more than `max_bytes`.
Result<std::string> read_regular_file(const std::string& path, uint64_t max_bytes);

}  // namespace dz
