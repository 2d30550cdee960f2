#pragma once
// Counts the sounds it is asked to play.

#include "platform/alert_sound.h"

#include <atomic>

namespace dz::fake {

class FakeAlertSound : public AlertSound {
public:
    std::atomic<int> played{0};
    void play() override { ++played; }
};

}  // namespace dz::fake
