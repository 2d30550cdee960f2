#pragma once
// The morvek's own tasks, notes and clipboard history as the launcher
// searches them: read from data.json, reduced and bounded, and kept until
// the file's last-write time changes.

#include "core/app.h"
#include "util/guarded.h"
#include "util/json.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace dz {

inline constexpr size_t kDataTodosMax = 500;
inline constexpr size_t kDataNotesMax = 300;
inline constexpr size_t kDataClipsMax = 300;
inline constexpr size_t kTodoTextMax = 300;
inline constexpr size_t kNoteTextMax = 4000;
inline constexpr size_t kClipTextMax = 600;

// Last-write time of data.json with the reduction built from it.
struct SpotlightDataCache {
    Guarded<std::optional<std::pair<int64_t, Json>>> slot;
};
SpotlightDataCache& spotlight_data_cache();
void reset_spotlight_data_cache_for_test();

// {"clips": [], "notes": [], "todos": []}
Json empty_spotlight_data();

// The three lists of a data.json document.
Json build_spotlight_data(const Json& root);

// Tags dropped (each "<" leaves a space), six entities decoded once, white
// space runs made one space, ends trimmed.
std::string html_to_text(std::string_view html);

// The reply of spotlight_data for data.json in `dir`: empty unless both
// launcher switches are on; never fails.
Json spotlight_data(App& app, const std::filesystem::path& dir);

}  // namespace dz
