#pragma once
// Records the items it is asked to open or reveal; refuses them when told to.

#include "platform/file_opener.h"

#include <string>
#include <vector>

namespace dz::fake {

class FakeFileOpener : public FileOpener {
public:
    std::vector<std::string> opened;
    std::vector<std::string> revealed;
    bool refuse = false;

    Status open(const std::string& path) override {
        if (refuse) return Status::fail("no program for the item");
        opened.push_back(path);
        return Status::ok();
    }
    Status reveal(const std::string& path) override {
        if (refuse) return Status::fail("no file manager");
        revealed.push_back(path);
        return Status::ok();
    }
};

}  // namespace dz::fake
