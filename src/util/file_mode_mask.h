#pragma once
// The process's file mode creation mask (umask). Everything the program and
// the web processes it starts create is private to the user; programs
// started for the user (a browser opening a link) get the mask we were
// started with, as if the user had started them.

#include <sys/types.h>

namespace dz {

// Sets the mask to 077, remembering the inherited one. Call first in main,
// before any thread or child process exists.
void use_private_file_mask();

// The mask in force before use_private_file_mask (the current one when it
// was never called).
mode_t inherited_file_mask();

// While it lives, the process has the inherited mask again, for starting a
// program of the user's. The mask is process-wide: hold it only on the main
// thread, around the call that starts the program. Files of ours never
// depend on it: they are created with an explicit private mode.
class UserFileMask {
public:
    UserFileMask();
    ~UserFileMask();
    UserFileMask(const UserFileMask&) = delete;
    UserFileMask& operator=(const UserFileMask&) = delete;

private:
    mode_t saved_;
};

}  // namespace dz
