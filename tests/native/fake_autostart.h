#pragma once
// Start with the system, for tests: a switch that remembers how often it was
// flipped and can be told to refuse.

#include "settings/autostart.h"

#include <optional>
#include <string>

namespace dz::test {

class FakeAutostart : public Autostart {
public:
    bool enabled = false;
    std::optional<std::string> refuse;  // the text every switch fails with
    int switches = 0;
    bool is_enabled() override { return enabled; }
    Status set_enabled(bool on) override {
        ++switches;
        if (refuse) return Status::fail(*refuse);
        enabled = on;
        return Status::ok();
    }
};

}  // namespace dz::test
