#pragma once
// What the program asks of its webview shell. The GTK/WebKit shell
// implements it; tests use a recording fake (tests/native/fake_shell.h).
//
// Every method may be called from any thread: window and web-view work is
// carried to the main thread by the implementation. Methods that must
// answer (exists, visible, ...) wait for the main thread when called from
// another one, so never call them from a worker while the main thread waits
// on that worker.

#include "util/json.h"
#include "util/status.h"

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dz {

struct Rect {
    double x = 0, y = 0, w = 0, h = 0;
};

// A box a page draws, with the radii of its rounded corners: top left, top
// right, bottom right, bottom left.
struct RoundedRect {
    Rect rect;
    std::array<double, 4> radii{};
};

struct MonitorInfo {
    int x = 0, y = 0, width = 0, height = 0;  // physical pixels
    double scale = 1.0;
};

struct PhysicalSize {
    int width = 0, height = 0;  // physical pixels
};

// What happens to a window from outside the page: files dragged over it,
// a request to close it.
struct WindowEvent {
    enum class Kind { DragEnter, DragOver, DragDrop, DragLeave, CloseRequested };
    Kind kind;
    std::vector<std::string> paths;
    double x = 0, y = 0;  // physical pixels in the window
};

class ShellApi {
public:
    virtual ~ShellApi() = default;

    // Events. Every open page that listens for the name hears it, whatever
    // window it is addressed to; the label only says where it is meant to go.
    virtual void emit(std::string_view event, const Json& payload) = 0;
    virtual void emit_to(std::string_view label, std::string_view event, const Json& payload) = 0;

    // Windows, by label.
    virtual bool window_exists(std::string_view label) = 0;
    // Builds the window from its table entry when it does not exist yet;
    // false for a label that is not in the table or a build that failed.
    virtual bool get_or_create_window(std::string_view label) = 0;
    virtual std::optional<bool> window_visible(std::string_view label) = 0;
    virtual Status show_window(std::string_view label) = 0;
    virtual Status hide_window(std::string_view label) = 0;
    virtual Status close_window(std::string_view label) = 0;  // destroys it
    virtual Status focus_window(std::string_view label) = 0;
    virtual Status center_window(std::string_view label) = 0;
    virtual Status unminimize_window(std::string_view label) = 0;
    // Iconifies the window. Not pure so that shells written before it keep
    // building; the GTK shell overrides it.
    virtual Status minimize_window(std::string_view label) {
        return Status::fail("minimize_window: not supported by this shell");
    }
    virtual Status set_always_on_top(std::string_view label, bool on) = 0;
    virtual Status start_drag(std::string_view label) = 0;
    virtual Status set_position(std::string_view label, int x, int y) = 0;  // physical pixels
    virtual Status set_size(std::string_view label, int width, int height) = 0;  // physical pixels
    virtual std::optional<MonitorInfo> window_monitor(std::string_view label) = 0;
    // The window's outer size, its frame included; none when it does not
    // exist. Not pure so that shells written before it keep building.
    virtual std::optional<PhysicalSize> outer_size(std::string_view label) { return std::nullopt; }
    // Input outside these rectangles (logical pixels) passes through the window.
    virtual Status set_input_rects(std::string_view label, const std::vector<Rect>& rects) = 0;
    // The areas the window's page draws (logical pixels). Where nothing
    // composites, the window is shown only inside them. Not pure so that
    // shells written before it keep building.
    virtual Status set_drawn_rects(std::string_view label, const std::vector<RoundedRect>& rects) {
        return Status::fail("set_drawn_rects: not supported by this shell");
    }
    // The window's X11 id; none when it does not exist or has no native
    // window yet. Not pure so that shells written before it keep building.
    virtual std::optional<unsigned long> native_window_id(std::string_view label) { return std::nullopt; }
    // Takes the window out of the window manager's stacking, so it can stay
    // above a full-screen window and never takes the focus (the HUD). Not
    // pure so that shells written before it keep building.
    virtual Status set_overlay(std::string_view label) {
        return Status::fail("set_overlay: not supported by this shell");
    }
    // Puts the window at the top of the stack without focusing it.
    virtual Status raise_window(std::string_view label) {
        return Status::fail("raise_window: not supported by this shell");
    }
    // Runs a fixed script of ours in one window's page.
    virtual Status eval(std::string_view label, const std::string& script) = 0;

    // Threads.
    virtual void post_main(std::function<void()> fn) = 0;
    virtual void run_async(std::function<void()> fn) = 0;
    // Work that waits on a remote service (account, calendar, update feed)
    // runs on a bounded pool of its own, apart from run_async, so calls held
    // by a slow service never delay the local commands. Shells without a
    // second pool run it like any asynchronous work.
    virtual void run_network(std::function<void()> fn) { run_async(std::move(fn)); }
    // Window work (opening, closing, the side window) runs on a short-lived
    // thread of its own, so slow asynchronous commands never hold it up.
    // Shells without threads of their own run it at once.
    virtual void run_window_work(std::function<void()> fn) { fn(); }

    // Desktop notification with a title and a body.
    virtual void notify(const std::string& title, const std::string& body) = 0;

    // Ends the process with this exit code.
    virtual void exit(int code) = 0;
};

}  // namespace dz
