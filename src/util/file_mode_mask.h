#pragma once
// The process's file mode creation mask (umask). Everything the program and
// the web processes it starts create is private to the user; programs
// started for the user (a browser opening a link) get the mask we were
// started with, as if the user had started them. That mask is put in place
// in the started program alone, between its fork and its exec: the
// program's own mask never changes once set, so a file another thread makes
// meanwhile is never looser.

#include <sys/types.h>

namespace dz {

// Sets the mask to 077, remembering the inherited one. Call first in main,
// before any thread or child process exists.
void use_private_file_mask();

// The mask in force before use_private_file_mask (the current one when it
// was never called). Reading it changes nothing.
mode_t inherited_file_mask();

// The process's mask now, read without setting it.
mode_t current_file_mask();

// For a child between fork and exec (a GSpawnChildSetupFunc): sets the mask
// `mask` carries (GUINT_TO_POINTER of inherited_file_mask(), taken before
// the fork). Async-signal-safe.
void set_file_mask_in_child(void* mask);

}  // namespace dz
