#pragma once
// What the quick-file commands read from a path given as text: its file
// name, parent, stem and extension. Paths are POSIX paths; only "/"
// separates components.

#include <optional>
#include <string>
#include <string_view>

namespace dz {

// The last component when it is a plain name: trailing "/" and "."
// components are skipped ("/a/b/" and "/a/b/." name "b"); the root and a
// path ending in ".." have none.
std::optional<std::string> item_file_name(std::string_view path);

// The path without its last component (trailing "/" and "." skipped first);
// "/x" has "/", a bare "x" has "" and the root has none.
std::optional<std::string> item_parent(std::string_view path);

// `parent` + "/" + `name`, without doubling a "/" the parent ends in.
std::string join_item_path(std::string_view parent, std::string_view name);

// The part after the last dot when that dot is not the first character:
// "a.tar.gz" has "gz", ".env" has none, "name." has "".
std::optional<std::string> item_extension(std::string_view file_name);

// The name without its dot and extension ("a.tar", ".env", "name").
std::string item_stem(std::string_view file_name);

}  // namespace dz
