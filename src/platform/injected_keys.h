#pragma once
// The key events this program injected, kept for a moment so that its own
// keyboard hook can tell them from the user's: X11 carries no extra word on
// a key event, so this record stands for the injection tag.

#include <cstdint>
#include <deque>
#include <mutex>

namespace dz {

class InjectedKeys {
public:
    // How long an injected event waits to be seen before it is forgotten.
    static constexpr int64_t kKeepMs = 1000;

    void note(uint32_t vk, bool down, int64_t now_ms);
    // Whether an event the hook sees is the oldest matching one we injected;
    // takes it off the record when it is.
    bool take(uint32_t vk, bool down, int64_t now_ms);

private:
    struct Entry {
        uint32_t vk;
        bool down;
        int64_t at;
    };
    void expire(int64_t now_ms);
    std::mutex mutex_;
    std::deque<Entry> entries_;
};

// The process's one record, shared by every injector and the hook.
InjectedKeys& injected_keys();

}  // namespace dz
