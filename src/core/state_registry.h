#pragma once
// Typed registry of process-wide state objects: one object per type,
// registered once, alive for the life of the registry.

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <typeindex>
#include <unordered_map>

namespace dz {

class StateRegistry {
public:
    // Registering a second object of the same type is a programming error.
    template <typename T>
    T& manage(std::unique_ptr<T> obj) {
        std::lock_guard<std::mutex> lk(mutex_);
        auto key = std::type_index(typeid(T));
        if (objects_.count(key)) {
            std::fprintf(stderr, "state of type %s registered twice\n", typeid(T).name());
            std::abort();
        }
        T* raw = obj.get();
        objects_.emplace(key, Holder{std::shared_ptr<void>(std::move(obj))});
        return *raw;
    }

    template <typename T>
    T* try_get() {
        std::lock_guard<std::mutex> lk(mutex_);
        auto it = objects_.find(std::type_index(typeid(T)));
        return it == objects_.end() ? nullptr : static_cast<T*>(it->second.ptr.get());
    }

    template <typename T>
    T& get() {
        T* p = try_get<T>();
        if (!p) {
            std::fprintf(stderr, "state of type %s used before it was registered\n", typeid(T).name());
            std::abort();
        }
        return *p;
    }

private:
    struct Holder {
        std::shared_ptr<void> ptr;
    };
    std::mutex mutex_;
    std::unordered_map<std::type_index, Holder> objects_;
};

}  // namespace dz
