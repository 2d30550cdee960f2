#pragma once
// The desktop's installed apps: their names and ids, their icons as
// pixels, and starting one by its id.

#include "util/status.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace dz {

struct CatalogApp {
    std::string name;  // display name in the user's language, as given
    std::string id;    // the desktop's id for the app
};

// Straight (not premultiplied) red, green, blue, alpha, rows top to bottom.
struct IconPixels {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> pixels;
};

class AppCatalog {
public:
    virtual ~AppCatalog() = default;
    // The apps a menu shows, in the desktop's order. Any thread.
    virtual Result<std::vector<CatalogApp>> apps() = 0;
    // One icon per id, at least `size` × `size` when the theme has it; none
    // for an id without an app or an icon. Any thread.
    virtual std::vector<std::optional<IconPixels>> icons(const std::vector<std::string>& ids, int size) = 0;
    // Starts the app, not waiting for it. Main thread.
    virtual Status launch(const std::string& id) = 0;
};

}  // namespace dz
