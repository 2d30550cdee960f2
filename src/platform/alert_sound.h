#pragma once
// The system's sound for information messages.

namespace dz {

class AlertSound {
public:
    virtual ~AlertSound() = default;
    // Starts the sound and returns at once, without waiting for it to end;
    // calls in quick succession may overlap. Failures are ignored. Called
    // on the main thread.
    virtual void play() = 0;
};

}  // namespace dz
