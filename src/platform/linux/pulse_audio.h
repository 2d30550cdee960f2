#pragma once
// PulseAudio: the playback volume (a player's own stream, else the default
// output) and a peak meter on the default output's monitor. Each use opens
// a connection of its own, with a time limit on every wait.

#include "platform/media_sessions.h"

namespace dz {

inline constexpr int kPulseWaitMs = 2000;
// Peak readings a second: one per meter reading of the level loop.
inline constexpr uint32_t kPeakRate = 30;

class PulseAudioMixer : public AudioMixer {
public:
    Result<float> volume(std::optional<uint32_t> pid, std::optional<float> set) override;
};

class PulseLevelSource : public AudioLevelSource {
public:
    std::unique_ptr<PeakMeter> open_meter() override;
};

}  // namespace dz
