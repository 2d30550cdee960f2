#pragma once
// Desktop notifications: a title and a body, nothing else. Showing is best
// effort; a desktop without a notification server shows nothing.

#include <string>

namespace dz {

class Notifier {
public:
    virtual ~Notifier() = default;
    virtual void show(const std::string& title, const std::string& body) = 0;
};

}  // namespace dz
