#pragma once
// Naming a process by its executable, as the desktop watchers compare it.

#include <optional>
#include <string>
#include <string_view>

namespace dz {

// The lower-cased file stem of an executable path (the last component
// without its final extension); none when there is no stem.
std::optional<std::string> executable_stem(std::string_view path);

// executable_stem of /proc/<pid>/exe; none when it cannot be read (a
// process of another user, or one that has ended).
std::optional<std::string> window_process_name(long pid);

}  // namespace dz
