#pragma once
// A clipboard-history item written as a file, so that it can be dragged out
// like any file: "morvek-<id>.<ext>" in the folder `drag` of the data folder.

#include "util/json.h"
#include "util/status.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>

namespace dz {

inline constexpr size_t DRAG_IMAGE_MAX_BYTES = 12582912;

// The internet-shortcut text of a link, or "link inválido" when the
// trimmed address holds a line break or a NUL (it would add lines).
Result<std::string> internet_shortcut(const std::string& link);

// Writes the item (kind "text", "color", "link" or "image") into
// `data_dir`/drag, private to the user, and answers the file's path.
Result<std::filesystem::path> prepare_drag_file(const std::filesystem::path& data_dir, const std::string& kind,
                                                uint64_t id, const std::string& content);

// The ids of the clips in the page's document: the numeric "id" of each
// object of its "clips" list that is a whole number from 0 up.
std::set<uint64_t> clip_ids_of(const Json& document);

// A copy lives only while its clip does: removes from `data_dir`/drag each
// "morvek-<id>.<ext>" whose id is not in `keep`, and whatever a write cut
// short left there. Other names are left alone; links are removed, never
// followed.
void remove_orphan_drag_files(const std::filesystem::path& data_dir, const std::set<uint64_t>& keep);

}  // namespace dz
