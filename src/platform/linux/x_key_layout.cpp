#include "platform/linux/x_key_layout.h"

#include "platform/linux/x11_connection.h"
#include "platform/linux/x_keys.h"

#include <xkbcommon/xkbcommon.h>

#include <mutex>

namespace dz {

namespace {

class XKeyLayout : public KeyLayout {
public:
    explicit XKeyLayout(std::unique_ptr<XDisplay> x) : x_(std::move(x)) {}

    std::optional<char32_t> key_char(uint32_t vk) override {
        std::lock_guard<std::mutex> lk(mutex_);
        if (x_->lost()) return std::nullopt;
        Display* d = x_->get();
        // Read afresh: the user may have switched layouts since the last call.
        KeycodeTable table;
        table.load(d);
        for (int kc = 0; kc < 256; ++kc) {
            if (table.vk[kc] != vk) continue;
            int per = 0;
            KeySym* syms = XGetKeyboardMapping(d, KeyCode(kc), 1, &per);
            KeySym sym = syms && per > 0 ? syms[0] : NoSymbol;
            if (syms) XFree(syms);
            if (sym == NoSymbol) continue;
            const uint32_t c = xkb_keysym_to_utf32(xkb_keysym_to_upper(xkb_keysym_t(sym)));
            if (c != 0) return char32_t(c);
        }
        return std::nullopt;
    }

private:
    std::mutex mutex_;
    std::unique_ptr<XDisplay> x_;
};

}  // namespace

std::unique_ptr<KeyLayout> open_x_key_layout() {
    auto x = XDisplay::open();
    if (!x) return nullptr;
    return std::make_unique<XKeyLayout>(std::move(x));
}

}  // namespace dz
