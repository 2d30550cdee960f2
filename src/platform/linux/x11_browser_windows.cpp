/*
 * Lists browser window titles. It walks the root's _NET_CLIENT_LIST (at most 4096 entries) and
 * keeps viewable windows whose class, lower-cased, contains any name stem. It reads each title
 * from _NET_WM_NAME, else WM_NAME, and skips untitled windows.
 */
#include "platform/linux/x11_browser_windows.h"

#include "platform/browser_names.h"
#include "platform/linux/x11_windows.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <array>
#include <cctype>
#include <string_view>

namespace dz::x11 {

namespace {

bool browser_class(Display* d, Window w) {
    XClassHint hint{nullptr, nullptr};
    // Clears any stale code, so the take_error after the call reports only this request. A
    // vanished window then just fails the match.
    take_error();
    bool found = false;
    if (XGetClassHint(d, w, &hint) && !take_error() && hint.res_class) {
        std::string lower(hint.res_class);
        for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        for (std::string_view b : BROWSER_NAME_STEMS)
            if (lower.find(b) != std::string::npos) found = true;
    }
    // Both strings are freed on every path, whether or not the class matched.
    if (hint.res_name) XFree(hint.res_name);
    if (hint.res_class) XFree(hint.res_class);
    return found;
}

}  // namespace

std::vector<std::string> browser_window_titles(Connection& c) {
    std::vector<std::string> out;
    Display* d = c.get();
    if (!d) return out;
    auto list = c.cardinals(c.root(), c.atom("_NET_CLIENT_LIST"), XA_WINDOW, 4096);
    if (!list) return out;
    for (unsigned long id : *list) {
        Window w = static_cast<Window>(id);
        if (!viewable(c, w) || !browser_class(d, w)) continue;
        auto name = c.text_prop(w, c.atom("_NET_WM_NAME"));
        if (!name || name->empty()) name = c.text_prop(w, XA_WM_NAME);
        if (name && !name->empty()) out.push_back(*name);
    }
    return out;
}

}  // namespace dz::x11
