#pragma once
// Tests that type on the shared test display through XTest hold this lock,
// so that their keys never land in each other's windows when ctest runs
// them side by side.

#include <X11/Xlib.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace dz::test {

class XTypingLock {
public:
    XTypingLock() {
        const char* d = std::getenv("DISPLAY");
        std::string path = "/tmp/dz-x-typing" + std::string(d ? d : "") + ".lock";
        fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd_ >= 0) flock(fd_, LOCK_EX);
    }
    ~XTypingLock() {
        if (fd_ >= 0) close(fd_);
    }
    XTypingLock(const XTypingLock&) = delete;
    XTypingLock& operator=(const XTypingLock&) = delete;

    // Waits (bounded) until no other client holds the keyboard, such as a
    // popup menu of another test, so that typed keys go where the test
    // expects.
    static void wait_for_free_keyboard(Display* d) {
        for (int i = 0; i < 1000; ++i) {
            if (XGrabKeyboard(d, DefaultRootWindow(d), False, GrabModeAsync, GrabModeAsync, CurrentTime) ==
                GrabSuccess) {
                XUngrabKeyboard(d, CurrentTime);
                XSync(d, False);
                return;
            }
            usleep(10000);
        }
    }

private:
    int fd_ = -1;
};

}  // namespace dz::test
