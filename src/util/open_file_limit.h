#pragma once
// The process's limit on open files. The usual soft limit (1,024) is far
// below the hard one that the system grants; the program raises it at start
// as desktop programs do, since its web processes, watchers and file copies
// all hold descriptors.

#include <sys/resource.h>

namespace dz {

// Raises the soft limit on open files to the hard one and answers the soft
// limit in force afterwards (the old one when the system refuses).
rlim_t raise_open_file_limit();

}  // namespace dz
