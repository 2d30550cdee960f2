#pragma once
// What kind of item a file is, by its name: the words the launcher sorts
// hits by (folder, picture, music, video, document, email, note), and
// whether its contents are worth indexing as text.

#include <string>
#include <string_view>

namespace dz::file_index {

// The extension after the last dot of `name`, lower-cased (ASCII); empty
// for a name without a dot or whose only dot is its first character.
std::string extension_of(std::string_view name);

// The kind word for an item, or empty when the extension has none.
std::string kind_of(bool is_dir, std::string_view extension);

// True for extensions whose contents are plain text (notes, code, markup).
bool is_text_extension(std::string_view extension);

}  // namespace dz::file_index
