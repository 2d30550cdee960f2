#pragma once
// A look at the file the launcher has selected: a folder's first entries,
// an image as a data URL, the beginning of a text file, or only the size
// and time of anything else. Every read is bounded.

#include "util/json.h"
#include "util/status.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace dz {

inline constexpr size_t kPreviewTextBytes = 24576;
inline constexpr uint64_t kPreviewImageMaxBytes = 26214400;
inline constexpr size_t kPreviewFolderEntries = 40;
inline constexpr const char* kItemGone = "O item não existe mais";

// The preview of `path` (FilePreview), or a one-line error.
Result<Json> build_preview(const std::string& path);

}  // namespace dz
