#pragma once
// Hands a file or folder to the desktop: open it in its default program,
// or show it selected in the file manager.

#include "util/status.h"

#include <string>

namespace dz {

class FileOpener {
public:
    virtual ~FileOpener() = default;
    // Both are called on the main thread with a path that existed a moment
    // ago, and fail with a one-line text.
    virtual Status open(const std::string& path) = 0;
    virtual Status reveal(const std::string& path) = 0;
};

}  // namespace dz
