#pragma once
// The information sound through libcanberra, else the display's bell.

#include "platform/alert_sound.h"

#include <memory>

namespace dz {

class CanberraAlertSound : public AlertSound {
public:
    CanberraAlertSound();
    ~CanberraAlertSound() override;
    // Plays the sound theme's "dialog-information" on a short-lived thread
    // (opening the sound server may block); when that fails, rings the
    // display bell on the main thread.
    void play() override;

    struct Shared;

private:
    std::shared_ptr<Shared> shared_;
};

}  // namespace dz
