#pragma once
// The path a command acts on. A path that is not UTF-8 cannot travel as
// JSON text; the page then sends `url` (its file URL, from the launcher's
// file hits) beside the `path` it shows, and the URL's bytes are used.

#include "core/command.h"

#include <string>

namespace dz {

// `url`'s path when the arguments hold `url`, else the text `path`. A `url`
// that is not a local file URL is refused like any bad argument.
std::string path_argument(const Call& call);

}  // namespace dz
