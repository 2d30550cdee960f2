#include "platform/linux/x_present_capture.h"

#include "platform/frame_capture.h"
#include "platform/linux/x11_connection.h"

#include <X11/extensions/Xdamage.h>
#include <X11/extensions/Xpresent.h>
#undef Status

#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <system_error>

namespace dz {

namespace {

PresentMode present_mode(uint8_t mode) {
    switch (mode) {
    case PresentCompleteModeFlip: return PresentMode::Flip;
    case PresentCompleteModeSkip: return PresentMode::Skip;
    case PresentCompleteModeSuboptimalCopy: return PresentMode::SuboptimalCopy;
    default: return PresentMode::Copy;
    }
}

// The connection and what was selected on it. Everything selected lives on
// this connection alone, so closing it ends every selection at once.
class Consumer {
public:
    Consumer(std::unique_ptr<XDisplay> x, PresentSink sink) : x_(std::move(x)), sink_(std::move(sink)) {}

    // Selects presents (and damage) on the game's window and its subtree;
    // an error text when the game's own window cannot be selected.
    Result<bool> select(Window top) {
        Display* d = x_->get();
        int error_base = 0, opcode = 0, event_base = 0;
        has_present_ = XPresentQueryExtension(d, &opcode, &event_base, &error_base);
        present_opcode_ = opcode;
        int major = 0, minor = 0;
        has_damage_ = XDamageQueryExtension(d, &damage_event_, &error_base) && XDamageQueryVersion(d, &major, &minor);
        if (!has_present_ && !has_damage_) return Result<bool>::fail("present_missing");
        top_ = top;
        int err = watch(top);
        if (err != Success) return Result<bool>::fail("present_select:" + std::to_string(err));
        watch_children(top);
        // A damage object made on a window that is on screen reports the
        // whole window at once: that is what the game showed before, not a
        // frame of its own. Frames are timed from the first drawing after
        // the selection took, so the wait for it is no frame either.
        XSync(d, False);
        if (has_damage_) {
            XEvent ev;
            while (XCheckTypedEvent(d, damage_event_ + XDamageNotify, &ev)) {
            }
        }
        return true;
    }

    // The consumer thread's body: delivers until `wake_fd` is written or
    // the connection breaks.
    void run(int wake_fd) {
        Display* d = x_->get();
        for (;;) {
            while (!x_->lost() && XPending(d) > 0) {
                XEvent ev;
                XNextEvent(d, &ev);
                handle(ev);
            }
            if (x_->lost() || stop_requested(wake_fd)) return;
            x_->wait(wake_fd, -1);
            if (stop_requested(wake_fd)) return;
        }
    }

private:
    static bool stop_requested(int fd) {
        uint64_t v = 0;
        return read(fd, &v, sizeof v) == sizeof v;
    }

    // Selects one window; the X error code, Success when it took.
    int watch(Window w) {
        Display* d = x_->get();
        int err = x_->trap([&] {
            // Children made later are announced by CreateNotify.
            XSelectInput(d, w, SubstructureNotifyMask);
            if (has_present_) XPresentSelectInput(d, w, PresentCompleteNotifyMask);
        });
        if (err != Success) return err;
        if (has_damage_ && !seen_present_) {
            Damage dmg = 0;
            err = x_->trap([&] { dmg = XDamageCreate(d, w, XDamageReportRawRectangles); });
            if (err == Success) damages_[w] = dmg;
            else if (!has_present_) return err;  // damage was the only way to follow this window
        }
        return Success;
    }

    void watch_children(Window w) {
        Display* d = x_->get();
        Window root = 0, parent = 0, *kids = nullptr;
        unsigned int n = 0;
        int err = x_->trap([&] {
            if (!XQueryTree(d, w, &root, &parent, &kids, &n)) n = 0;
        });
        if (err != Success) n = 0;
        for (unsigned int i = 0; i < n; ++i) {
            if (watch(kids[i]) == Success) watch_children(kids[i]);
        }
        if (kids) XFree(kids);
    }

    void handle(XEvent& ev) {
        Display* d = x_->get();
        if (ev.type == GenericEvent && has_present_ && ev.xcookie.extension == present_opcode_) {
            if (!XGetEventData(d, &ev.xcookie)) return;
            if (ev.xcookie.evtype == PresentCompleteNotify) {
                auto* c = static_cast<XPresentCompleteNotifyEvent*>(ev.xcookie.data);
                if (c->kind == PresentCompleteKindPixmap)
                    on_present(c->window, present_mode(c->mode), static_cast<int64_t>(c->ust), qpc_now());
            }
            XFreeEventData(d, &ev.xcookie);
            return;
        }
        if (has_damage_ && ev.type == damage_event_ + XDamageNotify) {
            const auto& e = reinterpret_cast<const XDamageNotifyEvent&>(ev);
            on_damage(e.drawable, e.area.y, e.area.height, e.geometry.height);
            return;
        }
        if (ev.type == CreateNotify) {
            // Some games present into a child made after their window.
            if (watch(ev.xcreatewindow.window) == Success) watch_children(ev.xcreatewindow.window);
            XFlush(d);
            return;
        }
        if (ev.type == DestroyNotify) {
            damages_.erase(ev.xdestroywindow.window);  // the server freed it with the window
            if (ev.xdestroywindow.window == frame_drawable_) frame_drawable_ = 0;
        }
    }

    void on_present(Window w, PresentMode mode, int64_t ust, int64_t arrival) {
        if (!seen_present_ && mode != PresentMode::Skip) {
            // Present frames win for the rest of the session; damage is no
            // longer needed and would only wake this thread for nothing.
            seen_present_ = true;
            Display* d = x_->get();
            x_->trap([&] {
                for (auto& [win, dmg] : damages_) XDamageDestroy(d, dmg);
            });
            damages_.clear();
        }
        // A skipped present counts for nothing and leaves the clock alone.
        int64_t ts = mode == PresentMode::Skip ? ust : clock_.stamp(ust, arrival);
        sink_(PresentEvent{PresentKind::Present, mode, ts, w});
    }

    void on_damage(Window w, int y, int height, int drawable_height) {
        if (seen_present_ || !damage_reaches_bottom(y, height, drawable_height)) return;
        // Drawing into a child may damage its parents too: frames are timed
        // on one window, the first that finished a frame.
        if (frame_drawable_ == 0) frame_drawable_ = w;
        if (w != frame_drawable_) return;
        sink_(PresentEvent{PresentKind::Damage, PresentMode::Copy, qpc_now(), w});
    }

    std::unique_ptr<XDisplay> x_;
    PresentSink sink_;
    Window top_ = 0;
    bool has_present_ = false;
    bool has_damage_ = false;
    int present_opcode_ = 0;
    int damage_event_ = 0;
    bool seen_present_ = false;
    CompletionClock clock_;
    Window frame_drawable_ = 0;
    std::map<Window, Damage> damages_;
};

class XPresentCapture : public FrameCapture {
public:
    XPresentCapture(std::thread t, int wake_fd) : thread_(std::move(t)), wake_fd_(wake_fd) {}
    ~XPresentCapture() override { stop(); }

    void stop() override {
        if (wake_fd_ < 0) return;
        uint64_t one = 1;
        (void)!write(wake_fd_, &one, sizeof one);
        if (thread_.joinable()) thread_.join();
        close(wake_fd_);
        wake_fd_ = -1;
    }

private:
    std::thread thread_;
    int wake_fd_;
};

}  // namespace

int64_t CompletionClock::stamp(int64_t ust, int64_t arrival) {
    if (last_ust_ && ust <= *last_ust_) by_arrival_ = true;
    if (!last_ust_ || ust > *last_ust_) last_ust_ = ust;
    int64_t ts = by_arrival_ ? arrival : ust;
    if (last_ && ts <= *last_) ts = *last_ < std::numeric_limits<int64_t>::max() ? *last_ + 1 : *last_;
    last_ = ts;
    return ts;
}

XPresentCaptureProvider::XPresentCaptureProvider()
    : spawn_([](std::function<void()> body) { return std::thread(std::move(body)); }) {}

Result<std::unique_ptr<FrameCapture>> XPresentCaptureProvider::start(const CaptureTarget& target, PresentSink sink) {
    using R = Result<std::unique_ptr<FrameCapture>>;
    if (target.window == 0) return R::fail("present_select: no window");
    std::unique_ptr<XDisplay> x = XDisplay::open();
    if (!x) return R::fail("present_open: cannot open the display");
    auto consumer = std::make_shared<Consumer>(std::move(x), std::move(sink));
    auto selected = consumer->select(target.window);
    if (!selected) return R::fail(selected.message());  // closing the connection drops what took

    int wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake < 0) return R::fail(std::string("present_thread: ") + std::strerror(errno));
    std::thread t;
    try {
        t = spawn_([consumer, wake] {
            pthread_setname_np(pthread_self(), "devoduzor-frames");
            consumer->run(wake);
        });
    } catch (const std::system_error& e) {
        // Nothing may stay selected for a session that will not run: the
        // consumer, and with it the connection and its selections, goes
        // with this scope.
        close(wake);
        return R::fail(std::string("present_thread: ") + e.what());
    }
    return std::unique_ptr<FrameCapture>(new XPresentCapture(std::move(t), wake));
}

}  // namespace dz
