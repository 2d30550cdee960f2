#pragma once
// Records the links it is asked to open; refuses them when told to.

#include "platform/url_opener.h"

#include <string>
#include <vector>

namespace dz::fake {

class FakeUrlOpener : public UrlOpener {
public:
    std::vector<std::string> opened;
    bool refuse = false;

    Status open(const std::string& url) override {
        if (refuse) return Status::fail("no handler for the link");
        opened.push_back(url);
        return Status::ok();
    }
};

}  // namespace dz::fake
