#pragma once
// Starts a program that outlives us: no shell, a session of its own, default
// signal handling, standard streams on /dev/null and no descriptor of ours.

#include "util/status.h"

#include <filesystem>
#include <string>
#include <vector>

namespace dz {

// Fails with the system's text when the program cannot be started. The
// caller holds UserFileMask around it when the program is the user's.
Status spawn_detached(const std::filesystem::path& program, const std::vector<std::string>& args);

}  // namespace dz
