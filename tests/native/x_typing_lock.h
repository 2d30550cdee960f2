#pragma once
// Tests that type on the shared test display through XTest hold this lock,
// so that their keys never land in each other's windows when ctest runs
// them side by side.

#include <X11/Xlib.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace dz::test {

class XTypingLock {
public:
    // The holder removes the file as it lets go, so none is left behind. A
    // waiter that then gets the lock on the removed file opens the name
    // again: the lock is the file that is at the name when it is taken.
    XTypingLock() {
        const char* d = std::getenv("DISPLAY");
        path_ = "/tmp/dz-x-typing" + std::string(d ? d : "") + ".lock";
        for (;;) {
            fd_ = open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
            if (fd_ < 0) return;
            int rc;
            while ((rc = flock(fd_, LOCK_EX)) != 0 && errno == EINTR) {
            }
            if (rc != 0) {
                close(fd_);
                fd_ = -1;
                return;
            }
            struct stat held {}, named {};
            if (fstat(fd_, &held) == 0 && stat(path_.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
                held.st_ino == named.st_ino)
                return;
            close(fd_);
        }
    }
    ~XTypingLock() {
        if (fd_ < 0) return;
        unlink(path_.c_str());
        close(fd_);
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
    std::string path_;
    int fd_ = -1;
};

}  // namespace dz::test
