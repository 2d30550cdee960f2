#pragma once
// Opens links with the desktop's default handler through GIO.

#include "platform/url_opener.h"

namespace dz {

class GioUrlOpener : public UrlOpener {
public:
    // g_app_info_launch_default_for_uri: the link is passed as one argument
    // to the chosen handler, never through a shell.
    Status open(const std::string& url) override;
};

}  // namespace dz
