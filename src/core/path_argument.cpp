/*
 * Takes `url` through path_of_file_url whenever the arguments object has that key; an undecodable
 * `url` throws rather than falling back to `path`.
 */
#include "core/path_argument.h"

#include "util/file_url.h"

namespace dz {

std::string path_argument(const Call& call) {
    if (call.args().is_object() && call.args().contains("url")) {
        if (auto path = path_of_file_url(call.text("url"))) return *path;
        throw ArgumentError(invalid_argument_error(call.command(), "url", "expected a local file URL"));
    }
    return call.text("path");
}

}  // namespace dz
