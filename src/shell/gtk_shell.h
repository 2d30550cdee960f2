#pragma once
// The webview shell over GTK 3 and WebKitGTK: one borderless window per
// label of the window table, each hosting a web view on the program's own
// origin; the asset scheme, the page bridge, events and window operations.

#include "core/command.h"
#include "context/app_context.h"
#include "core/shell_api.h"
#include "shell/task_pool.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitSettings WebKitSettings;
typedef struct _GdkScreen GdkScreen;
typedef struct _GObject GObject;
typedef struct _GCancellable GCancellable;
typedef struct _GAsyncResult GAsyncResult;

namespace dz {

struct ShellOptions {
    std::filesystem::path data_dir;   // page storage lives below it
    bool automation = false;          // allow WebKitWebDriver to drive the views
    unsigned worker_threads = 4;
    unsigned network_threads = 8;     // for run_network: account, calendar, updates
};

class GtkShell : public ShellApi {
public:
    GtkShell(const AppContext& ctx, ShellOptions opts);
    ~GtkShell() override;

    // Every program command a page invokes arrives here (main thread).
    void set_invoke_handler(std::function<void(Invocation)> fn) { invoke_ = std::move(fn); }
    // File drags over a window and close requests. Return true when handled:
    // a handled close request keeps the window.
    void set_window_event_handler(std::function<bool(const std::string&, const WindowEvent&)> fn) {
        window_event_ = std::move(fn);
    }
    // Focus changes of every window (main thread).
    void set_focus_handler(std::function<void(const std::string&, bool)> fn) { focus_ = std::move(fn); }
    // A window's page went away: the window was destroyed, or its view
    // started loading a page anew (a reload, a crashed web process)
    // (main thread).
    void set_page_gone_handler(std::function<void(const std::string&)> fn) { page_gone_ = std::move(fn); }
    // Extra built-in operations for tests (only when automation is on).
    void set_test_operation(std::function<std::optional<Json>(const std::string& op, const Json& args)> fn) {
        test_op_ = std::move(fn);
    }

    // Creates the windows marked as created at start, hidden, runs `ready`
    // once, then runs the event loop until exit(). Returns the exit code.
    int run(std::function<void()> ready);

    // ShellApi
    void emit(std::string_view event, const Json& payload) override;
    void emit_to(std::string_view label, std::string_view event, const Json& payload) override;
    bool window_exists(std::string_view label) override;
    bool get_or_create_window(std::string_view label) override;
    std::optional<bool> window_visible(std::string_view label) override;
    Status show_window(std::string_view label) override;
    Status hide_window(std::string_view label) override;
    Status close_window(std::string_view label) override;
    Status focus_window(std::string_view label) override;
    Status center_window(std::string_view label) override;
    Status unminimize_window(std::string_view label) override;
    Status minimize_window(std::string_view label) override;
    Status set_always_on_top(std::string_view label, bool on) override;
    Status start_drag(std::string_view label) override;
    Status set_position(std::string_view label, int x, int y) override;
    Status set_size(std::string_view label, int width, int height) override;
    std::optional<MonitorInfo> window_monitor(std::string_view label) override;
    std::optional<PhysicalSize> outer_size(std::string_view label) override;
    Status set_input_rects(std::string_view label, const std::vector<Rect>& rects) override;
    Status set_drawn_rects(std::string_view label, const std::vector<RoundedRect>& rects) override;
    Status eval(std::string_view label, const std::string& script) override;
    std::optional<unsigned long> native_window_id(std::string_view label) override;
    Status set_overlay(std::string_view label) override;
    Status raise_window(std::string_view label) override;
    void post_main(std::function<void()> fn) override;
    void run_async(std::function<void()> fn) override;
    void run_network(std::function<void()> fn) override;
    void run_window_work(std::function<void()> fn) override;
    void notify(const std::string& title, const std::string& body) override;
    void exit(int code) override;

    // Main-thread internals used by the GTK callbacks.
    struct View;
    void on_message(View* v, void* js_value, void* reply);
    void on_loaded(View* v);
    void on_load_started(View* v);
    void on_destroyed(View* v);
    bool on_close_request(View* v);
    void on_focus(View* v, bool in);
    void on_drag(View* v, WindowEvent ev);
    WebKitWebView* automation_view();
    void on_compositor_change();
    void on_view_allocated(View* v);
    void on_web_process_ended(View* v, int reason);
    const AppContext& context() const { return ctx_; }

private:
    template <typename R>
    R on_main(std::function<R()> fn);
    View* find(std::string_view label);
    View* build_window(const WindowEntry& e);
    WebKitWebView* new_view(View* owner, const std::string& label);
    void deliver(View* v, const std::string& event, const std::string& payload_text);
    void run_builtin(View* v, const std::string& op, const Json& args, std::function<void(bool, Json)> reply);
    Status with_window(std::string_view label, std::function<Status(View*)> fn);
    void focus_if_shown(View* v);
    void apply_bounding_shape(View* v);
    void reload_ended_views();
    // An event handed to a page, until WebKit says whether the page got it.
    struct SentEvent {
        GtkShell* shell;
        View* view;
        uint64_t serial;
        std::string event;
        std::string payload;
    };
    static void on_event_sent(GObject* source, GAsyncResult* result, void* data);
    View* live_view(View* v, uint64_t serial);

    const AppContext& ctx_;
    ShellOptions opts_;
    std::string bridge_key_;
    WebKitWebContext* web_context_ = nullptr;
    WebKitSettings* settings_ = nullptr;
    WebKitWebView* first_view_ = nullptr;  // every later view is related to it: one web process
    GdkScreen* watched_screen_ = nullptr;  // its compositor changes reshape the windows
    std::map<std::string, View*, std::less<>> views_;
    std::vector<View*> extra_views_;  // views made for the automation driver
    std::function<void(Invocation)> invoke_;
    std::function<bool(const std::string&, const WindowEvent&)> window_event_;
    std::function<std::optional<Json>(const std::string&, const Json&)> test_op_;
    std::function<void(const std::string&, bool)> focus_;
    std::function<void(const std::string&)> page_gone_;
    TaskPool pool_;
    TaskPool network_pool_;
    std::thread::id main_thread_;
    GCancellable* events_cancel_ = nullptr;  // the calls that hand events to pages
    uint64_t view_serials_ = 0;
    std::vector<View*> ended_views_;  // views whose web process ended, to load again
    int ended_reason_ = 0;
    unsigned reload_source_ = 0;
    int exit_code_ = 0;
    bool notify_ready_ = false;
};

}  // namespace dz
