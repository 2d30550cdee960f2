// The launcher's desktop readings on the test session's display: the active
// window is named by its class alone, never by its title.

#include "platform/linux/x11_launcher_desktop.h"

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

namespace dz {
namespace {

TEST(X11LauncherDesktopOnX, TheActiveWindowIsNamedByItsClassNeverItsTitle) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    Display* user = XOpenDisplay(nullptr);
    ASSERT_NE(user, nullptr);
    const Window root = DefaultRootWindow(user);
    Window w = XCreateSimpleWindow(user, root, 0, 0, 200, 100, 0, 0, 0);
    char res_name[] = "correio", res_class[] = "Correio";
    XClassHint hint{res_name, res_class};
    XSetClassHint(user, w, &hint);
    const std::string title = "Assunto: resultado do exame";
    XStoreName(user, w, title.c_str());
    XChangeProperty(user, w, XInternAtom(user, "_NET_WM_NAME", False), XInternAtom(user, "UTF8_STRING", False), 8,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(title.data()), int(title.size()));
    const Atom active = XInternAtom(user, "_NET_ACTIVE_WINDOW", False);

    X11LauncherDesktop desktop([] { return 1.0; });
    // Written as the window manager writes it; it may write its own choice
    // over it meanwhile, so a reading counts only while ours is in place.
    std::string seen;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (seen.empty() && std::chrono::steady_clock::now() < deadline) {
        XChangeProperty(user, root, active, XA_WINDOW, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&w), 1);
        XSync(user, False);
        if (desktop.active_window() != w) continue;
        std::string cls = desktop.active_window_class();
        if (desktop.active_window() == w) seen = cls;
    }
    EXPECT_EQ(seen, "Correio");
    EXPECT_EQ(seen.find("Assunto"), std::string::npos);
    XDestroyWindow(user, w);
    XCloseDisplay(user);
}

}  // namespace
}  // namespace dz
