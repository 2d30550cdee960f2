#pragma once
// The desktop's apps from their desktop entries through GIO: the entries a
// menu would show (not NoDisplay, Hidden, or meant for another desktop),
// named in the user's language and identified by their desktop id; icons
// from the GTK icon theme; launching through the entry itself, never a
// command line of ours.

#include "platform/app_catalog.h"

namespace dz {

class GioAppCatalog : public AppCatalog {
public:
    Result<std::vector<CatalogApp>> apps() override;
    // The icon theme is GTK's: the work runs on the main loop's thread (at
    // once when the calling thread may use the default context).
    std::vector<std::optional<IconPixels>> icons(const std::vector<std::string>& ids, int size) override;
    Status launch(const std::string& id) override;
};

}  // namespace dz
