#pragma once
// Starts a program that outlives us: no shell, a session of its own, default
// signal handling, standard streams on /dev/null, no descriptor of ours, and
// the user's file mask (inherited_file_mask()), set in the program alone.

#include "util/status.h"

#include <filesystem>
#include <string>
#include <vector>

namespace dz {

// Fails with the system's text, on one line, when the program cannot be
// started.
Status spawn_detached(const std::filesystem::path& program, const std::vector<std::string>& args);

}  // namespace dz
