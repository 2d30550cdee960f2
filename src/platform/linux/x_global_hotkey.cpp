#include "platform/linux/x_global_hotkey.h"

#include "platform/linux/x11_connection.h"
#include "platform/linux/x_keys.h"

#include <X11/XKBlib.h>

namespace dz {

namespace {

class XGlobalHotkey : public GlobalHotkey {
public:
    explicit XGlobalHotkey(std::unique_ptr<XDisplay> x) : x_(std::move(x)) {}

    bool grab(ModifierMask mods, uint32_t vk) override;
    void ungrab() override;
    int wait(int wake_fd, int timeout_ms) override;
    bool alive() override { return !x_->lost(); }

    std::unique_ptr<XDisplay> x_;
    ModifierBits bits_;

private:
    void grab_variants(bool on);

    KeyCode keycode_ = 0;
    unsigned state_ = 0;
    bool grabbed_ = false;
    bool key_down_ = false;
};

}  // namespace

std::unique_ptr<GlobalHotkey> open_x_global_hotkey() {
    auto x = XDisplay::open();
    if (!x) return nullptr;
    Bool supported = False;
    XkbSetDetectableAutoRepeat(x->get(), True, &supported);
    auto h = std::make_unique<XGlobalHotkey>(std::move(x));
    h->bits_.load(h->x_->get());
    return h;
}

void XGlobalHotkey::grab_variants(bool on) {
    Display* d = x_->get();
    Window root = DefaultRootWindow(d);
    const unsigned locks[] = {0, LockMask, bits_.num_lock, LockMask | bits_.num_lock};
    for (unsigned lock : locks) {
        if (on) XGrabKey(d, keycode_, state_ | lock, root, False, GrabModeAsync, GrabModeAsync);
        else XUngrabKey(d, keycode_, state_ | lock, root);
    }
}

bool XGlobalHotkey::grab(ModifierMask mods, uint32_t vk) {
    if (grabbed_) ungrab();
    Display* d = x_->get();
    KeySym sym = keysym_for_vk(vk);
    keycode_ = sym == NoSymbol ? 0 : XKeysymToKeycode(d, sym);
    if (!keycode_) return false;
    state_ = bits_.state_for(mods);
    int err = x_->trap([&] { grab_variants(true); });
    if (err != Success) {
        // Another client holds the combination (BadAccess): give back the
        // variants that did succeed.
        x_->trap([&] { grab_variants(false); });
        return false;
    }
    grabbed_ = true;
    key_down_ = false;
    return true;
}

void XGlobalHotkey::ungrab() {
    if (!grabbed_) return;
    x_->trap([&] { grab_variants(false); });
    grabbed_ = false;
}

int XGlobalHotkey::wait(int wake_fd, int timeout_ms) {
    Display* d = x_->get();
    x_->wait(wake_fd, timeout_ms);
    int presses = 0;
    const unsigned relevant = ShiftMask | ControlMask | bits_.alt | bits_.super;
    while (!x_->lost() && XPending(d) > 0) {
        XEvent ev;
        XNextEvent(d, &ev);
        if (!grabbed_) continue;
        if (ev.type == KeyPress && ev.xkey.keycode == keycode_) {
            if (!key_down_ && (ev.xkey.state & relevant) == state_) ++presses;
            key_down_ = true;
        } else if (ev.type == KeyRelease && ev.xkey.keycode == keycode_) {
            key_down_ = false;
        } else if (ev.type == MappingNotify) {
            XRefreshKeyboardMapping(&ev.xmapping);
        }
    }
    return presses;
}

}  // namespace dz
