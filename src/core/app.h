#pragma once
// The application handle: what commands, threads and delayed steps reach the
// rest of the program through.

#include "core/shell_api.h"
#include "core/state_registry.h"

namespace dz {

struct App {
    ShellApi& shell;
    StateRegistry& states;
};

}  // namespace dz
