#pragma once
// Records each drag it is asked to run and ends it at once with the answer
// it is given (success by default).

#include "platform/drag_source.h"

#include <mutex>
#include <optional>
#include <vector>

namespace dz::fake {

class FakeDragSource : public DragSource {
public:
    std::vector<DragOffer> offers;
    std::optional<std::string> failure;
    bool drop_reply = false;  // lose `done` without calling it

    void start(const DragOffer& offer, std::function<void(Status)> done) override {
        offers.push_back(offer);
        if (drop_reply) return;
        done(failure ? Status::fail(*failure) : Status::ok());
    }
};

}  // namespace dz::fake
