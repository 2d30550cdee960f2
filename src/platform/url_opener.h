#pragma once
// Hands a link to the desktop's default handler for its scheme.

#include "util/status.h"

#include <string>

namespace dz {

class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    // Opens `url` in the default handler (browser, store client). Called on
    // the main thread. Fails with a one-line text when no handler took it.
    virtual Status open(const std::string& url) = 0;
};

}  // namespace dz
