#pragma once
// Small file helpers for the files the settings area writes: private
// folders, whole-file replacement that never leaves a half-written file, and
// the system's error text.

#include "util/status.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace dz {

// The system's message for errno `err` in the form "<message> (os error N)".
std::string system_error_text(int err);

// Creates `dir` and every missing folder above it, each new one 0700.
Status create_private_folders(const std::filesystem::path& dir);

// Replaces `path` with `bytes`: a 0600 temporary file in the same folder,
// written whole, flushed to disk and renamed over the target. A target that
// exists but that we may not write (a read-only file) is refused, as writing
// it in place would be. On failure the old file is untouched.
Status write_private_file_atomically(const std::filesystem::path& path, std::string_view bytes);

}  // namespace dz
