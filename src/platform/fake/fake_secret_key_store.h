#pragma once
// A key store for tests: fixed keys, and a switch for a store that does not
// answer (a Secret Service absent, locked or too slow).

#include "platform/secret_key_store.h"

#include <mutex>
#include <vector>

namespace dz {

class FakeSecretKeyStore : public SecretKeyStore {
public:
    explicit FakeSecretKeyStore(std::vector<SecretKey> keys = {}, bool all_answered = true)
        : keys_(std::move(keys)), all_answered_(all_answered) {}

    void set(std::vector<SecretKey> keys, bool all_answered) {
        std::lock_guard<std::mutex> lk(mutex_);
        keys_ = std::move(keys);
        all_answered_ = all_answered;
    }
    int finds() {
        std::lock_guard<std::mutex> lk(mutex_);
        return finds_;
    }

    KeySearch find_keys() override {
        std::lock_guard<std::mutex> lk(mutex_);
        ++finds_;
        return KeySearch{keys_, all_answered_};
    }
    // The first key; nothing when there is none.
    std::optional<SecretKey> obtain_key() override {
        std::lock_guard<std::mutex> lk(mutex_);
        if (keys_.empty()) return std::nullopt;
        return keys_.front();
    }

private:
    std::mutex mutex_;
    std::vector<SecretKey> keys_;
    bool all_answered_ = true;
    int finds_ = 0;
};

}  // namespace dz
