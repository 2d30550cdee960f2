#pragma once
// A drag out of the program, run by the desktop's own drag loop: the
// target under the cursor receives files (as a list of file URIs) or one
// typed payload (a clip in its own format).

#include "util/status.h"

#include <functional>
#include <string>
#include <vector>

namespace dz {

struct DragOffer {
    std::vector<std::string> paths;  // files offered as text/uri-list
    std::string type;                // else one payload of this MIME type
    std::string data;
};

class DragSource {
public:
    virtual ~DragSource() = default;
    // Called on the main thread while the pointer's primary button is held.
    // `done` runs exactly once, on the main thread, when the drag ends: ok
    // for a drop and for a cancel, a one-line text when it could not start.
    virtual void start(const DragOffer& offer, std::function<void(Status)> done) = 0;
};

}  // namespace dz
