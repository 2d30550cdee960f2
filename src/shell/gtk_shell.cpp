#include "shell/gtk_shell.h"

#include "shell/bridge_message.h"
#include "shell/bridge_script.h"
#include "shell/drop_tracker.h"
#include "shell/main_thread.h"
#include "shell/pending_events.h"
#include "shell/window_shape.h"
#include "util/private_file.h"

#include <gtk/gtk.h>
#include <jsc/jsc.h>
#include <libnotify/notify.h>
#include <sodium.h>
#include <webkit2/webkit2.h>
// Xlib's Status macro would hide the program's own Status below.
#include <gdk/gdkx.h>
#undef Status

#include <cstdio>
#include <future>

namespace dz {

struct GtkShell::View {
    GtkShell* shell = nullptr;
    std::string label;
    GtkWidget* window = nullptr;  // null for a view made for the automation driver
    WebKitWebView* view = nullptr;
    bool loaded = false;  // its page has loaded: the scripts have run and listen
    bool focused = false;
    DropTracker drops;              // the drag coming in from another program
    GdkDragContext* drop_drag = nullptr;  // held while the tracker follows it
    guint leave_settle = 0;         // a leave waiting to be settled
    bool on_top = false;  // the keep-above state last asked for
    PendingEvents queued;  // events before the page loaded
    PendingEvents unheard;  // events a page may have lost with its web process
    uint64_t serial = 0;   // tells this view from a later one at the same address
    bool cut_to_input = false;       // shown only inside its input rectangles when nothing composites
    std::optional<std::vector<Rect>> input_rects;  // the last ones set, in window pixels
    std::optional<std::vector<RoundedRect>> drawn;  // what the page last said it draws, in window pixels
    bool framed = false;  // in GTK's frame, whose shadow only a compositor can blend
    std::string page_uri;  // the page the window shows; empty for a driver's view
};

namespace {

constexpr const char* kEmitBody = "if (window.__SHELL__) window.__SHELL__.__emit(n, p);";

std::string random_hex(size_t bytes) {
    std::vector<unsigned char> b(bytes);
    randombytes_buf(b.data(), b.size());
    std::string out(bytes * 2 + 1, '\0');
    sodium_bin2hex(out.data(), out.size(), b.data(), b.size());
    out.pop_back();
    return out;
}

bool is_our_uri(const char* uri) {
    if (!uri) return false;
    std::string_view u(uri);
    std::string_view origin = kPageOrigin;
    return u.size() > origin.size() && u.substr(0, origin.size()) == origin && u[origin.size()] == '/';
}

// Sends a call's reply text and lets go of the reply and its context.
void send_reply(WebKitScriptMessageReply* reply, JSCContext* ctx, const std::string& text) {
    JSCValue* s = jsc_value_new_string(ctx, text.c_str());
    if (s) {
        webkit_script_message_reply_return_value(reply, s);
        g_object_unref(s);
    } else {
        webkit_script_message_reply_return_error_message(reply, text.c_str());
    }
    webkit_script_message_reply_unref(reply);
    g_object_unref(ctx);
}

// --- asset scheme -----------------------------------------------------------

void on_scheme_request(WebKitURISchemeRequest* req, gpointer data) {
    auto* shell = static_cast<GtkShell*>(data);
    const char* uri = webkit_uri_scheme_request_get_uri(req);
    // Only our own host is served.
    std::string_view u = uri ? uri : "";
    std::string_view origin = kPageOrigin;
    if (u.substr(0, origin.size()) != origin || (u.size() > origin.size() && u[origin.size()] != '/')) {
        GError* err = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
        webkit_uri_scheme_request_finish_error(req, err);
        g_error_free(err);
        return;
    }
    const char* path = webkit_uri_scheme_request_get_path(req);
    auto served = serve_asset(shell->context().assets, path ? path : "/");
    if (!served) {
        GError* err = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "asset %s not found", path ? path : "/");
        webkit_uri_scheme_request_finish_error(req, err);
        g_error_free(err);
        return;
    }
    auto* bytes = new std::string(std::move(served->bytes));
    GBytes* gb = g_bytes_new_with_free_func(bytes->data(), bytes->size(),
                                            [](gpointer p) { delete static_cast<std::string*>(p); }, bytes);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(gb);
    g_bytes_unref(gb);
    WebKitURISchemeResponse* resp = webkit_uri_scheme_response_new(stream, static_cast<gint64>(bytes->size()));
    webkit_uri_scheme_response_set_status(resp, 200, "OK");
    webkit_uri_scheme_response_set_content_type(resp, served->content_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", served->content_type.c_str());
    soup_message_headers_append(headers, "Cache-Control", "no-store");
    // Scripts from this origin only, no inline handlers or eval, and no
    // connection, image or frame from elsewhere but the few services a page
    // is written for.
    if (auto policy = policy_for(shell->context().policies, served->key))
        soup_message_headers_append(headers, "Content-Security-Policy", std::string(*policy).c_str());
    webkit_uri_scheme_response_set_http_headers(resp, headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(req, resp);
    g_object_unref(resp);
    g_object_unref(stream);
}

// --- web view signals ----------------------------------------------------------

gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
    auto* v = static_cast<GtkShell::View*>(data);
    v->shell->on_message(v, value, reply);
    return TRUE;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent ev, gpointer data) {
    auto* v = static_cast<GtkShell::View*>(data);
    if (ev == WEBKIT_LOAD_STARTED) v->shell->on_load_started(v);
    if (ev == WEBKIT_LOAD_FINISHED) v->shell->on_loaded(v);
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
        auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
        WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
        WebKitURIRequest* request = webkit_navigation_action_get_request(action);
        const char* uri = webkit_uri_request_get_uri(request);
        std::string_view u = uri ? uri : "";
        std::string_view origin = kPageOrigin;
        bool ours = u == origin || is_our_uri(uri) || u == "about:blank";
        if (!ours) {
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
    }
    return FALSE;
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }  // no window.open

void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
    auto* v = static_cast<GtkShell::View*>(data);
    v->shell->on_web_process_ended(v, int(reason));
}

const char* termination_text(int reason) {
    switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED: return "it crashed";
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT: return "it went over its memory limit";
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API: return "it was ended on request";
    default: return "for a reason WebKit does not name";
    }
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* v = static_cast<GtkShell::View*>(data);
    return v->shell->on_close_request(v) ? TRUE : FALSE;
}

void on_window_destroy(GtkWidget*, gpointer data) {
    auto* v = static_cast<GtkShell::View*>(data);
    v->shell->on_destroyed(v);
}

cairo_region_t* region_of(const std::vector<PixelRect>& rects) {
    cairo_region_t* region = cairo_region_create();
    for (const auto& r : rects) {
        cairo_rectangle_int_t cr{r.x, r.y, r.width, r.height};
        cairo_region_union_rectangle(region, &cr);
    }
    return region;
}

void on_composited_changed(GdkScreen*, gpointer data) { static_cast<GtkShell*>(data)->on_compositor_change(); }

// The frame's margins change with the compositor; the cut follows the view.
void on_framed_view_allocated(GtkWidget*, GdkRectangle*, gpointer data) {
    auto* v = static_cast<GtkShell::View*>(data);
    v->shell->on_view_allocated(v);
}

gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer data) {
    auto* v = static_cast<GtkShell::View*>(data);
    v->shell->on_focus(v, true);
    return FALSE;
}

gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer data) {
    auto* v = static_cast<GtkShell::View*>(data);
    v->shell->on_focus(v, false);
    return FALSE;
}

// Keeps the drag the tracker follows alive, so that its address cannot
// come back as another drag's.
void hold_followed_drag(GtkShell::View* v) {
    auto* followed = static_cast<GdkDragContext*>(const_cast<void*>(v->drops.following()));
    if (followed == v->drop_drag) return;
    if (followed) g_object_ref(followed);
    if (v->drop_drag) g_object_unref(v->drop_drag);
    v->drop_drag = followed;
}

void report_drops(GtkShell::View* v, DropTracker::Reports reports) {
    hold_followed_drag(v);
    for (WindowEvent& ev : reports) v->shell->on_drag(v, std::move(ev));
}

GdkAtom uri_list_atom() { return gdk_atom_intern_static_string("text/uri-list"); }

// The view handles the drag itself after these handlers (they return
// FALSE): text still drops into the pages' fields as before.
gboolean on_drag_motion(GtkWidget*, GdkDragContext* ctx, gint x, gint y, guint, gpointer data) {
    auto* v = static_cast<GtkShell::View*>(data);
    bool files = g_list_find(gdk_drag_context_list_targets(ctx), uri_list_atom()) != nullptr;
    // Drags this program started (a card or a file dragged out) have a
    // source widget here.
    bool ours = gtk_drag_get_source_widget(ctx) != nullptr;
    report_drops(v, v->drops.motion(ctx, files, ours, double(x), double(y)));
    return FALSE;
}

gboolean settle_drag_leave(gpointer data) {
    auto* v = static_cast<GtkShell::View*>(data);
    v->leave_settle = 0;
    report_drops(v, v->drops.settle_leave(v->drops.following()));
    return G_SOURCE_REMOVE;
}

void on_drag_leave(GtkWidget*, GdkDragContext* ctx, guint, gpointer data) {
    auto* v = static_cast<GtkShell::View*>(data);
    // GTK sends a leave right before each drop: settle it after the drop.
    if (v->drops.leave(ctx) && !v->leave_settle) v->leave_settle = g_idle_add(settle_drag_leave, v);
}

gboolean on_drag_drop(GtkWidget*, GdkDragContext* ctx, gint x, gint y, guint, gpointer data) {
    auto* v = static_cast<GtkShell::View*>(data);
    report_drops(v, v->drops.drop(ctx, double(x), double(y)));
    return FALSE;
}

// The view asks for the drag's data on its first motion, once per type it
// reads; only the file list matters here.
void on_drag_data(GtkWidget*, GdkDragContext* ctx, gint, gint, GtkSelectionData* sel, guint, guint, gpointer data) {
    auto* v = static_cast<GtkShell::View*>(data);
    if (gtk_selection_data_get_target(sel) != uri_list_atom()) return;
    std::vector<std::string> paths;
    if (gchar** uris = gtk_selection_data_get_uris(sel)) {
        for (gchar** u = uris; *u; ++u) {
            if (gchar* p = g_filename_from_uri(*u, nullptr, nullptr)) {
                paths.emplace_back(p);
                g_free(p);
            }
        }
        g_strfreev(uris);
    }
    report_drops(v, v->drops.file_list(ctx, std::move(paths)));
}

WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer data) {
    return static_cast<GtkShell*>(data)->automation_view();
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, kProductName);
    webkit_application_info_set_version(info, 1, 3, 5);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), data);
}

}  // namespace

// --- construction -------------------------------------------------------------------

GtkShell::GtkShell(const AppContext& ctx, ShellOptions opts)
    : ctx_(ctx), opts_(std::move(opts)), pool_(opts_.worker_threads), network_pool_(opts_.network_threads) {
    main_thread_ = std::this_thread::get_id();
    events_cancel_ = g_cancellable_new();
    if (sodium_init() < 0) std::fprintf(stderr, "libsodium failed to start\n");
    bridge_key_ = random_hex(16);

    std::string base = (opts_.data_dir / "webview").string();
    std::string cache = (opts_.data_dir / "webview-cache").string();
    for (const auto& dir : {base, cache}) (void)make_private_folder(dir);  // cookies and page storage are the user's
    WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
        "base-data-directory", base.c_str(), "base-cache-directory", cache.c_str(), nullptr);
    web_context_ = webkit_web_context_new_with_website_data_manager(manager);
    g_object_unref(manager);
    webkit_web_context_set_cache_model(web_context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    webkit_web_context_register_uri_scheme(web_context_, kPageScheme, on_scheme_request, this, nullptr);
    WebKitSecurityManager* sm = webkit_web_context_get_security_manager(web_context_);
    webkit_security_manager_register_uri_scheme_as_secure(sm, kPageScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(sm, kPageScheme);
    if (opts_.automation) {
        webkit_web_context_set_automation_allowed(web_context_, TRUE);
        g_signal_connect(web_context_, "automation-started", G_CALLBACK(on_automation_started), this);
    }

    // Our windows are transparent. Drawn without acceleration, WebKit keeps
    // old pixels wherever the page turns transparent again (a panel that
    // shrinks), and a compositor shows them; its accelerated renderer clears
    // each frame. Without a compositor the windows are cut to what their
    // pages draw, so the lighter unaccelerated drawing is enough there. The
    // views share these settings, and a compositor that starts or stops later
    // changes the policy for all of them.
    GdkScreen* screen = gdk_screen_get_default();
    const bool composited = screen && gdk_screen_is_composited(screen);
    settings_ = webkit_settings_new_with_settings(
        "enable-javascript", TRUE, "hardware-acceleration-policy",
        composited ? WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS : WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER,
        "enable-developer-extras", opts_.automation ? TRUE : FALSE, "enable-back-forward-navigation-gestures", FALSE,
        "javascript-can-open-windows-automatically", FALSE, "allow-file-access-from-file-urls", FALSE,
        "allow-universal-access-from-file-urls", FALSE, "enable-html5-local-storage", TRUE, nullptr);
}

GtkShell::~GtkShell() {
    g_cancellable_cancel(events_cancel_);
    g_object_unref(events_cancel_);
    if (reload_source_) g_source_remove(reload_source_);
    if (watched_screen_) g_signal_handlers_disconnect_by_data(watched_screen_, this);
}

WebKitWebView* GtkShell::new_view(View* owner, const std::string& label) {
    WebKitUserContentManager* ucm = webkit_user_content_manager_new();
    std::string script = kBridgeScript;
    auto replace = [&](const std::string& from, const std::string& to) {
        if (auto p = script.find(from); p != std::string::npos) script.replace(p, from.size(), to);
    };
    replace("@KEY@", bridge_key_);
    replace("@LABEL@", label);
    std::string allow = std::string(kPageOrigin) + "/*";
    const char* allow_list[] = {allow.c_str(), nullptr};
    WebKitUserScript* us = webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                  WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
    webkit_user_content_manager_add_script(ucm, us);
    webkit_user_script_unref(us);
    WebKitUserScript* guard = webkit_user_script_new(kFrameGuardScript, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(ucm, guard);
    webkit_user_script_unref(guard);
    webkit_user_content_manager_register_script_message_handler_with_reply(ucm, "__dz", nullptr);
    g_signal_connect(ucm, "script-message-with-reply-received::__dz", G_CALLBACK(on_script_message), owner);

    WebKitWebView* view;
    if (first_view_) {
        view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", first_view_, "user-content-manager",
                                            ucm, "settings", settings_, "is-controlled-by-automation",
                                            opts_.automation ? TRUE : FALSE, nullptr));
    } else {
        view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_, "user-content-manager",
                                            ucm, "settings", settings_, "is-controlled-by-automation",
                                            opts_.automation ? TRUE : FALSE, nullptr));
        first_view_ = view;
        g_object_ref(first_view_);  // kept for related views even if its window goes
    }
    g_object_unref(ucm);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), owner);
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), owner);
    g_signal_connect(view, "create", G_CALLBACK(on_create), owner);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), owner);
    if (!opts_.automation) {
        // No page context menu anywhere (pages also cancel it themselves).
        g_signal_connect(view, "context-menu", G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu*, GdkEvent*,
                                                              WebKitHitTestResult*, gpointer) -> gboolean {
                             return TRUE;
                         }),
                         nullptr);
    }
    return view;
}

GtkShell::View* GtkShell::build_window(const WindowEntry& e) {
    auto* v = new View;
    v->shell = this;
    v->serial = ++view_serials_;
    v->label = std::string(e.label);
    v->queued = PendingEvents(v->label);
    v->unheard = PendingEvents(v->label);
    GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    v->window = win;
    std::string title(e.title);
    gtk_window_set_title(GTK_WINDOW(win), title.c_str());
    // Main and the splash share a title; the role (WM_WINDOW_ROLE) tells a
    // window manager, and anyone watching the screen, which window is which.
    gtk_window_set_role(GTK_WINDOW(win), v->label.c_str());
    gtk_window_set_resizable(GTK_WINDOW(win), FALSE);
    // A window with a shadow gets it from GTK's client-side frame, with an
    // empty title bar, and only where a compositor runs to blend it; on a
    // plain X server that frame would be a solid border, so nothing is drawn.
    const bool shadowed = e.shadow && gdk_screen_is_composited(gtk_widget_get_screen(win));
    if (shadowed) {
        gtk_window_set_titlebar(GTK_WINDOW(win), gtk_fixed_new());  // never shown: no title bar at all
        gtk_window_set_decorated(GTK_WINDOW(win), TRUE);
    } else {
        gtk_window_set_decorated(GTK_WINDOW(win), FALSE);
        gtk_widget_set_size_request(win, int(e.width), int(e.height));
    }
    gtk_window_set_default_size(GTK_WINDOW(win), int(e.width), int(e.height));
    gtk_window_set_keep_above(GTK_WINDOW(win), e.always_on_top);
    v->on_top = e.always_on_top;
    v->cut_to_input = e.cut_to_input_shape;
    v->framed = shadowed;
    if (!watched_screen_) {
        // A compositor may start or stop while the program runs.
        watched_screen_ = gtk_widget_get_screen(win);
        g_signal_connect(watched_screen_, "composited-changed", G_CALLBACK(on_composited_changed), this);
    }
    gtk_window_set_skip_taskbar_hint(GTK_WINDOW(win), e.skip_taskbar);
    gtk_window_set_skip_pager_hint(GTK_WINDOW(win), e.skip_taskbar);
    gtk_window_set_accept_focus(GTK_WINDOW(win), e.focusable);
    gtk_window_set_focus_on_map(GTK_WINDOW(win), e.focusable && e.focused_when_created);
    if (e.centred) gtk_window_set_position(GTK_WINDOW(win), GTK_WIN_POS_CENTER);
    GdkPixbuf* icon = gdk_pixbuf_new_from_data(ctx_.default_icon.data(), GDK_COLORSPACE_RGB, TRUE, 8, 16, 16, 64,
                                               nullptr, nullptr);
    gtk_window_set_icon(GTK_WINDOW(win), icon);
    g_object_unref(icon);
    if (e.transparent) {
        GdkScreen* screen = gtk_widget_get_screen(win);
        if (GdkVisual* rgba = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(win, rgba);
        gtk_widget_set_app_paintable(win, TRUE);
    }
    v->view = new_view(v, v->label);
    // The frame's shadow lies outside the page: the size is the view's.
    if (shadowed) gtk_widget_set_size_request(GTK_WIDGET(v->view), int(e.width), int(e.height));
    if (e.transparent) {
        GdkRGBA clear{0, 0, 0, 0};
        webkit_web_view_set_background_color(v->view, &clear);
    }
    gtk_container_add(GTK_CONTAINER(win), GTK_WIDGET(v->view));
    gtk_widget_show(GTK_WIDGET(v->view));
    gtk_widget_realize(win);
    if (shadowed) g_signal_connect(v->view, "size-allocate", G_CALLBACK(on_framed_view_allocated), v);

    g_signal_connect(win, "delete-event", G_CALLBACK(on_delete), v);
    g_signal_connect(win, "destroy", G_CALLBACK(on_window_destroy), v);
    g_signal_connect(win, "focus-in-event", G_CALLBACK(on_focus_in), v);
    g_signal_connect(win, "focus-out-event", G_CALLBACK(on_focus_out), v);
    g_signal_connect(v->view, "drag-motion", G_CALLBACK(on_drag_motion), v);
    g_signal_connect(v->view, "drag-leave", G_CALLBACK(on_drag_leave), v);
    g_signal_connect(v->view, "drag-drop", G_CALLBACK(on_drag_drop), v);
    g_signal_connect(v->view, "drag-data-received", G_CALLBACK(on_drag_data), v);

    views_[v->label] = v;
    v->page_uri = std::string(kPageOrigin) + "/" + std::string(e.page);
    webkit_web_view_load_uri(v->view, v->page_uri.c_str());
    return v;
}

WebKitWebView* GtkShell::automation_view() {
    auto* v = new View;
    v->shell = this;
    v->serial = ++view_serials_;
    v->label = "automation";
    v->queued = PendingEvents(v->label);
    v->unheard = PendingEvents(v->label);
    v->view = new_view(v, v->label);
    GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(win), 800, 600);
    gtk_container_add(GTK_CONTAINER(win), GTK_WIDGET(v->view));
    // The driver's own view is never shown: tests drive the program's windows.
    gtk_widget_show(GTK_WIDGET(v->view));
    extra_views_.push_back(v);
    return v->view;
}

int GtkShell::run(std::function<void()> ready) {
    for (const auto& e : ctx_.windows)
        if (e.created_at_start) build_window(e);
    if (ready) ready();
    gtk_main();
    return exit_code_;
}

// --- threads ------------------------------------------------------------------------------

template <typename R>
R GtkShell::on_main(std::function<R()> fn) {
    if (std::this_thread::get_id() == main_thread_) return fn();
    auto task = std::make_shared<std::packaged_task<R()>>(std::move(fn));
    auto fut = task->get_future();
    post_main([task] { (*task)(); });
    return fut.get();
}

void GtkShell::post_main(std::function<void()> fn) { post_to_main_loop(std::move(fn)); }

void GtkShell::run_async(std::function<void()> fn) { pool_.submit(std::move(fn)); }
void GtkShell::run_network(std::function<void()> fn) { network_pool_.submit(std::move(fn)); }

void GtkShell::run_window_work(std::function<void()> fn) {
    std::thread([fn = std::move(fn)] {
        try {
            fn();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "window work failed: %s\n", e.what());
        }
    }).detach();
}

void GtkShell::exit(int code) {
    post_main([this, code] {
        exit_code_ = code;
        gtk_main_quit();
    });
}

void GtkShell::notify(const std::string& title, const std::string& body) {
    post_main([this, title, body] {
        if (!notify_ready_) notify_ready_ = notify_init(kProductName);
        if (!notify_ready_) return;
        NotifyNotification* n = notify_notification_new(title.c_str(), body.c_str(), nullptr);
        notify_notification_show(n, nullptr);  // no notification server: nothing shown
        g_object_unref(n);
    });
}

// --- bridge ---------------------------------------------------------------------------------

void GtkShell::on_message(View* v, void* js_value, void* reply_ptr) {
    auto* value = static_cast<JSCValue*>(js_value);
    auto* reply = static_cast<WebKitScriptMessageReply*>(reply_ptr);
    // Sender check: only pages of our own origin, carrying this process's
    // bridge key, are answered. Anything else gets no answer at all.
    const char* uri = webkit_web_view_get_uri(v->view);
    if (!is_our_uri(uri) || !jsc_value_is_string(value)) return;
    GBytes* bytes = jsc_value_to_string_as_bytes(value);  // keeps any NUL of the command
    if (!bytes) return;
    gsize size = 0;
    const char* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    auto call = read_bridge_call(std::string_view(data ? data : "", data ? size : 0), bridge_key_);
    if (!call) {
        g_bytes_unref(bytes);
        return;
    }

    std::string cmd(call->command);
    bool raw = call->raw;
    PageArguments read;
    if (!raw) read = read_page_arguments(call->args_text);
    Json& args = read.args;
    raw = raw || read.raw;
    g_bytes_unref(bytes);

    // The reply object and the context it belongs to are kept until the
    // answer is sent, which an async command does from a worker thread.
    webkit_script_message_reply_ref(reply);
    JSCContext* jsctx = jsc_value_get_context(value);
    g_object_ref(jsctx);
    auto answer = [this, reply, jsctx](bool ok, const Json& result) {
        std::string text = bridge_reply(ok, result);
        if (std::this_thread::get_id() == main_thread_) {
            send_reply(reply, jsctx, text);
        } else {
            post_main([reply, jsctx, text = std::move(text)] { send_reply(reply, jsctx, text); });
        }
    };

    if (cmd.rfind("plugin:", 0) == 0) {
        std::string op = cmd.substr(7);
        if (auto bar = op.find('|'); bar != std::string::npos) op[bar] = ':';
        run_builtin(v, op, args, std::move(answer));
        return;
    }
    if (!invoke_) {
        answer(false, Json(command_not_found_error(cmd)));
        return;
    }
    Invocation inv;
    inv.command = std::move(cmd);
    inv.args = std::move(args);
    inv.raw = raw;
    inv.refusal = std::move(read.refusal);
    inv.window = v->label;
    inv.reply = std::move(answer);
    invoke_(std::move(inv));
}

void GtkShell::run_builtin(View* v, const std::string& op, const Json& args, std::function<void(bool, Json)> reply) {
    if (opts_.automation && op.rfind("test:", 0) == 0 && test_op_) {
        if (auto r = test_op_(op, args)) return reply(true, *r);
        return reply(false, Json(op + " is not a test operation"));
    }
    const char* uri = webkit_web_view_get_uri(v->view);
    if (!ctx_.permissions.allowed(op, v->label, is_our_uri(uri))) return reply(false, Json(permission_refusal(op)));
    GtkWindow* win = v->window ? GTK_WINDOW(v->window) : nullptr;
    if (op == "event:listen" || op == "event:unlisten") return reply(true, Json(nullptr));
    if (op == "event:emit" || op == "event:emit_to") {
        if (!args.is_object() || !args.contains("event") || !args["event"].is_string())
            return reply(false, Json(op + ": missing event name"));
        Json payload = args.contains("payload") ? args["payload"] : Json(nullptr);
        if (op == "event:emit_to" && args.contains("target") && args["target"].is_string())
            emit_to(args["target"].get<std::string>(), args["event"].get<std::string>(), payload);
        else
            emit(args["event"].get<std::string>(), payload);
        return reply(true, Json(nullptr));
    }
    if (op == "app:name") return reply(true, Json(ctx_.product_name));
    if (op == "app:version") return reply(true, Json(ctx_.version));
    if (op == "app:identifier") return reply(true, Json(ctx_.identifier));
    if (op == "app:shell_version") return reply(true, Json("1.0.0"));
    if (op == "app:supports_multiple_windows") return reply(true, Json(true));
    if (!win) return reply(false, Json(op + ": this view has no window"));
    if (op == "window:set_focus") {
        focus_if_shown(v);
        return reply(true, Json(nullptr));
    }
    if (op == "window:start_dragging") {
        Status s = start_drag(v->label);
        return s ? reply(true, Json(nullptr)) : reply(false, Json(s.message()));
    }
    if (op == "window:is_visible") return reply(true, Json(bool(gtk_widget_get_visible(v->window))));
    if (op == "window:is_focused") return reply(true, Json(v->focused));
    if (op == "window:title") return reply(true, Json(gtk_window_get_title(win) ? gtk_window_get_title(win) : ""));
    if (op == "window:is_always_on_top") return reply(true, Json(v->on_top));
    if (op == "window:scale_factor") return reply(true, Json(gtk_widget_get_scale_factor(v->window)));
    // A shadowed window's client-side frame has no title bar or border.
    if (op == "window:is_decorated")
        return reply(true, Json(bool(gtk_window_get_decorated(win)) && !gtk_window_get_titlebar(win)));
    if (op == "window:is_resizable") return reply(true, Json(bool(gtk_window_get_resizable(win))));
    if (op == "window:inner_size" || op == "window:outer_size") {
        int w = 0, h = 0;
        gtk_window_get_size(win, &w, &h);
        int scale = gtk_widget_get_scale_factor(v->window);
        Json o = Json::object();
        o["width"] = w * scale;
        o["height"] = h * scale;
        return reply(true, o);
    }
    if (op == "window:inner_position" || op == "window:outer_position") {
        int x = 0, y = 0;
        gtk_window_get_position(win, &x, &y);
        Json o = Json::object();
        o["x"] = x;
        o["y"] = y;
        return reply(true, o);
    }
    return reply(false, Json(op + " is not available in this shell"));
}

// --- events ------------------------------------------------------------------------------------

void GtkShell::deliver(View* v, const std::string& event, const std::string& payload_text) {
    // A page hears an event only once its scripts have run: one sent while
    // it loads (a reload after its web process ended included) would find
    // no listener yet and be lost.
    if (!v->loaded) {
        v->queued.push(event, payload_text);
        return;
    }
    GVariantBuilder b;
    g_variant_builder_init(&b, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&b, "{sv}", "n", g_variant_new_string(event.c_str()));
    g_variant_builder_add(&b, "{sv}", "p", g_variant_new_string(payload_text.c_str()));
    // The web process may have ended before WebKit tells: a call it could
    // not make comes back with an error, and its event is sent again to the
    // page loaded anew.
    auto* sent = new SentEvent{this, v, v->serial, event, payload_text};
    webkit_web_view_call_async_javascript_function(v->view, kEmitBody, -1, g_variant_builder_end(&b), nullptr,
                                                   nullptr, events_cancel_, on_event_sent, sent);
}

void GtkShell::on_event_sent(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<SentEvent> sent(static_cast<SentEvent*>(data));
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
    if (value) g_object_unref(value);
    if (!error) return;
    // A shell going away cancels its calls first: nothing of it is touched.
    const bool gone = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
    g_error_free(error);
    if (gone) return;
    View* v = sent->shell->live_view(sent->view, sent->serial);
    if (!v) return;
    if (!v->loaded)
        v->queued.push(std::move(sent->event), std::move(sent->payload));
    else
        v->unheard.push(std::move(sent->event), std::move(sent->payload));  // until WebKit tells of the end
}

GtkShell::View* GtkShell::live_view(View* v, uint64_t serial) {
    for (auto& [_, w] : views_)
        if (w == v && w->serial == serial) return w;
    for (View* w : extra_views_)
        if (w == v && w->serial == serial) return w;
    return nullptr;
}

void GtkShell::on_loaded(View* v) {
    v->loaded = true;
    (void)v->unheard.take();  // calls that failed for this page's own reasons
    for (auto& [event, payload] : v->queued.take()) deliver(v, event, payload);
}

void GtkShell::emit(std::string_view event, const Json& payload) {
    std::string name(event);
    std::string text = dump_compact(payload);
    post_main([this, name, text] {
        for (auto& [_, v] : views_) deliver(v, name, text);
        for (auto* v : extra_views_) deliver(v, name, text);
    });
}

void GtkShell::emit_to(std::string_view label, std::string_view event, const Json& payload) {
    // Pages listen without a window filter: every open page hears every event.
    (void)label;
    emit(event, payload);
}

// --- windows ------------------------------------------------------------------------------------------

GtkShell::View* GtkShell::find(std::string_view label) {
    auto it = views_.find(label);
    return it == views_.end() ? nullptr : it->second;
}

void GtkShell::on_load_started(View* v) {
    v->loaded = false;
    if (page_gone_) page_gone_(v->label);
}

// Every view shares one web process, so they all hear of its end in one
// turn of the loop: they are gathered, said once on stderr, and given their
// pages again from the next turn, when WebKit has let go of the old process.
void GtkShell::on_web_process_ended(View* v, int reason) {
    v->loaded = false;  // events wait for the page loaded anew
    // Those the old page never heard go first.
    auto later = v->queued.take();
    for (auto& [event, payload] : v->unheard.take()) v->queued.push(std::move(event), std::move(payload));
    for (auto& [event, payload] : later) v->queued.push(std::move(event), std::move(payload));
    ended_views_.push_back(v);
    ended_reason_ = reason;
    if (reload_source_) return;
    reload_source_ = g_idle_add(
        [](gpointer data) -> gboolean {
            static_cast<GtkShell*>(data)->reload_ended_views();
            return G_SOURCE_REMOVE;
        },
        this);
}

void GtkShell::reload_ended_views() {
    reload_source_ = 0;
    std::vector<View*> ended;
    ended.swap(ended_views_);
    std::string names;
    for (View* v : ended) {
        if (!v->view) continue;  // (a window destroyed since has left the list)
        // A window's own page, whatever the view had reached: a load cut short
        // by the end has nothing to reload.
        const char* uri = webkit_web_view_get_uri(v->view);
        if (!v->page_uri.empty())
            webkit_web_view_load_uri(v->view, v->page_uri.c_str());
        else if (uri && *uri)
            webkit_web_view_reload(v->view);
        else
            continue;
        names += (names.empty() ? "" : ", ") + v->label;
    }
    std::fprintf(stderr, "a web process of the views ended: %s; %s\n", termination_text(ended_reason_),
                 names.empty() ? "no view to load again" : ("loading again: " + names).c_str());
    std::fflush(stderr);
}

void GtkShell::on_destroyed(View* v) {
    if (page_gone_) page_gone_(v->label);
    std::erase(ended_views_, v);
    views_.erase(v->label);
    if (v->leave_settle) g_source_remove(v->leave_settle);
    if (v->drop_drag) g_object_unref(v->drop_drag);
    if (v->view) {
        if (v->framed) g_signal_handlers_disconnect_by_func(v->view, (gpointer)on_framed_view_allocated, v);
        v->view = nullptr;
    }
    delete v;
}

bool GtkShell::on_close_request(View* v) {
    WindowEvent ev{WindowEvent::Kind::CloseRequested, {}, 0, 0};
    if (window_event_ && window_event_(v->label, ev)) return true;
    // The morvek and the splash are never closed from outside.
    return v->label == "main" || v->label == "splash";
}

void GtkShell::on_focus(View* v, bool in) {
    v->focused = in;
    deliver(v, in ? "shell://focus" : "shell://blur", "null");
    deliver(v, "shell://focus-changed", in ? "true" : "false");
    if (focus_) focus_(v->label, in);
}

void GtkShell::on_drag(View* v, WindowEvent ev) {
    if (window_event_) window_event_(v->label, ev);
}

bool GtkShell::window_exists(std::string_view label) {
    std::string l(label);
    return on_main<bool>([this, l] { return find(l) != nullptr; });
}

bool GtkShell::get_or_create_window(std::string_view label) {
    std::string l(label);
    return on_main<bool>([this, l] {
        if (find(l)) return true;
        const WindowEntry* e = find_window_entry(l);
        if (!e) return false;
        return build_window(*e) != nullptr;
    });
}

std::optional<bool> GtkShell::window_visible(std::string_view label) {
    std::string l(label);
    return on_main<std::optional<bool>>([this, l]() -> std::optional<bool> {
        View* v = find(l);
        if (!v) return std::nullopt;
        return bool(gtk_widget_get_visible(v->window));
    });
}

Status GtkShell::with_window(std::string_view label, std::function<Status(View*)> fn) {
    std::string l(label);
    return on_main<Status>([this, l, fn = std::move(fn)] {
        View* v = find(l);
        if (!v) return Status::fail("window not found: " + l);
        return fn(v);
    });
}

Status GtkShell::show_window(std::string_view label) {
    return with_window(label, [](View* v) {
        gtk_widget_show(v->window);
        return Status::ok();
    });
}

Status GtkShell::hide_window(std::string_view label) {
    return with_window(label, [](View* v) {
        gtk_widget_hide(v->window);
        return Status::ok();
    });
}

Status GtkShell::close_window(std::string_view label) {
    return with_window(label, [](View* v) {
        gtk_widget_destroy(v->window);  // on_destroyed removes it
        return Status::ok();
    });
}

// gtk_window_present would also show a hidden window; focusing never
// reveals one.
void GtkShell::focus_if_shown(View* v) {
    if (v->window && gtk_widget_get_visible(v->window)) gtk_window_present(GTK_WINDOW(v->window));
}

Status GtkShell::focus_window(std::string_view label) {
    return with_window(label, [this](View* v) {
        focus_if_shown(v);
        return Status::ok();
    });
}

Status GtkShell::center_window(std::string_view label) {
    return with_window(label, [](View* v) {
        // The monitor the window is on; the primary one only when that is
        // unknown.
        GdkDisplay* d = gtk_widget_get_display(v->window);
        GdkWindow* gw = gtk_widget_get_window(v->window);
        GdkMonitor* m = gw ? gdk_display_get_monitor_at_window(d, gw) : nullptr;
        if (!m) m = gdk_display_get_primary_monitor(d);
        if (!m) m = gdk_display_get_monitor(d, 0);
        if (!m) return Status::fail("no monitor");
        GdkRectangle geo;
        gdk_monitor_get_workarea(m, &geo);
        int w = 0, h = 0;
        gtk_window_get_size(GTK_WINDOW(v->window), &w, &h);
        gtk_window_move(GTK_WINDOW(v->window), geo.x + (geo.width - w) / 2, geo.y + (geo.height - h) / 2);
        return Status::ok();
    });
}

Status GtkShell::unminimize_window(std::string_view label) {
    return with_window(label, [](View* v) {
        gtk_window_deiconify(GTK_WINDOW(v->window));
        return Status::ok();
    });
}

Status GtkShell::minimize_window(std::string_view label) {
    return with_window(label, [](View* v) {
        gtk_window_iconify(GTK_WINDOW(v->window));
        return Status::ok();
    });
}

Status GtkShell::set_always_on_top(std::string_view label, bool on) {
    return with_window(label, [on](View* v) {
        gtk_window_set_keep_above(GTK_WINDOW(v->window), on);
        v->on_top = on;
        return Status::ok();
    });
}

Status GtkShell::start_drag(std::string_view label) {
    return with_window(label, [](View* v) {
        GdkDisplay* d = gtk_widget_get_display(v->window);
        GdkSeat* seat = gdk_display_get_default_seat(d);
        GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
        if (!pointer) return Status::fail("no pointer to drag with");
        int x = 0, y = 0;
        gdk_device_get_position(pointer, nullptr, &x, &y);
        gtk_window_begin_move_drag(GTK_WINDOW(v->window), 1, x, y, GDK_CURRENT_TIME);
        return Status::ok();
    });
}

Status GtkShell::set_position(std::string_view label, int x, int y) {
    return with_window(label, [x, y](View* v) {
        int scale = gtk_widget_get_scale_factor(v->window);
        gtk_window_move(GTK_WINDOW(v->window), x / scale, y / scale);
        return Status::ok();
    });
}

Status GtkShell::set_size(std::string_view label, int width, int height) {
    return with_window(label, [width, height](View* v) {
        int scale = gtk_widget_get_scale_factor(v->window);
        gtk_widget_set_size_request(v->window, width / scale, height / scale);
        gtk_window_resize(GTK_WINDOW(v->window), width / scale, height / scale);
        return Status::ok();
    });
}

std::optional<MonitorInfo> GtkShell::window_monitor(std::string_view label) {
    std::string l(label);
    return on_main<std::optional<MonitorInfo>>([this, l]() -> std::optional<MonitorInfo> {
        View* v = find(l);
        if (!v) return std::nullopt;
        GdkDisplay* d = gtk_widget_get_display(v->window);
        GdkWindow* gw = gtk_widget_get_window(v->window);
        GdkMonitor* m = gw ? gdk_display_get_monitor_at_window(d, gw) : nullptr;
        if (!m) m = gdk_display_get_primary_monitor(d);
        if (!m) m = gdk_display_get_monitor(d, 0);
        if (!m) return std::nullopt;
        // The usable area, without panels and docks.
        GdkRectangle geo;
        gdk_monitor_get_workarea(m, &geo);
        int scale = gdk_monitor_get_scale_factor(m);
        return MonitorInfo{geo.x * scale, geo.y * scale, geo.width * scale, geo.height * scale, double(scale)};
    });
}

std::optional<PhysicalSize> GtkShell::outer_size(std::string_view label) {
    std::string l(label);
    return on_main<std::optional<PhysicalSize>>([this, l]() -> std::optional<PhysicalSize> {
        View* v = find(l);
        if (!v) return std::nullopt;
        int scale = gtk_widget_get_scale_factor(v->window);
        GdkWindow* gw = gtk_widget_get_window(v->window);
        // On screen the window manager's frame counts; before the window is
        // shown it has none yet, and its size is the one it will open with.
        if (gw && gtk_widget_get_mapped(v->window)) {
            GdkRectangle frame;
            gdk_window_get_frame_extents(gw, &frame);
            return PhysicalSize{frame.width * scale, frame.height * scale};
        }
        int w = 0, h = 0;
        gtk_window_get_size(GTK_WINDOW(v->window), &w, &h);
        return PhysicalSize{w * scale, h * scale};
    });
}

Status GtkShell::set_input_rects(std::string_view label, const std::vector<Rect>& rects) {
    return with_window(label, [this, rects](View* v) {
        GdkWindow* gw = gtk_widget_get_window(v->window);
        if (!gw) return Status::fail("window is not realised");
        cairo_region_t* region = region_of(covered_pixels(rects));
        gdk_window_input_shape_combine_region(gw, region, 0, 0);
        cairo_region_destroy(region);
        v->input_rects = rects;
        apply_bounding_shape(v);
        return Status::ok();
    });
}

Status GtkShell::set_drawn_rects(std::string_view label, const std::vector<RoundedRect>& rects) {
    return with_window(label, [this, rects](View* v) {
        if (!v->window) return Status::fail("window is not realised");
        v->drawn = rects;
        apply_bounding_shape(v);
        return Status::ok();
    });
}

// Without a compositor an RGBA window's transparent pixels reach the screen
// as opaque black and keep whatever was drawn there last, so the window is
// cut to what its page draws; the X server then repaints what lies below
// wherever it shrinks. With one, the whole window is blended as it is.
// The page's own account of what it draws wins over the input rectangles.
void GtkShell::apply_bounding_shape(View* v) {
    if (!v->window) return;
    if (!v->framed && !v->drawn && !(v->cut_to_input && v->input_rects)) return;
    GdkWindow* gw = gtk_widget_get_window(v->window);
    if (!gw) return;
    bool composited = gdk_screen_is_composited(gdk_window_get_screen(gw));
    if (v->framed) {
        // A frame made for a compositor keeps its shadow's margins once the
        // compositor stops, and they would show as black: the page alone.
        if (composited) {
            gdk_window_shape_combine_region(gw, nullptr, 0, 0);
            return;
        }
        GtkAllocation a;
        gtk_widget_get_allocation(GTK_WIDGET(v->view), &a);
        cairo_rectangle_int_t r{a.x, a.y, a.width, a.height};
        cairo_region_t* page = cairo_region_create_rectangle(&r);
        gdk_window_shape_combine_region(gw, page, 0, 0);
        cairo_region_destroy(page);
        return;
    }
    auto shape = v->drawn ? drawn_shape(composited, *v->drawn) : bounding_shape(composited, *v->input_rects);
    if (!shape) {
        gdk_window_shape_combine_region(gw, nullptr, 0, 0);
        return;
    }
    cairo_region_t* region = region_of(*shape);
    gdk_window_shape_combine_region(gw, region, 0, 0);
    cairo_region_destroy(region);
}

void GtkShell::on_compositor_change() {
    GdkScreen* screen = gdk_screen_get_default();
    const bool composited = screen && gdk_screen_is_composited(screen);
    webkit_settings_set_hardware_acceleration_policy(
        settings_, composited ? WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS : WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    for (auto& [label, v] : views_) apply_bounding_shape(v);
}

void GtkShell::on_view_allocated(View* v) { apply_bounding_shape(v); }

Status GtkShell::eval(std::string_view label, const std::string& script) {
    return with_window(label, [script](View* v) {
        webkit_web_view_evaluate_javascript(v->view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
        return Status::ok();
    });
}

// Override-redirect is read by the X server when the window is mapped, so
// a shown window is unmapped around the change.
Status GtkShell::set_overlay(std::string_view label) {
    return with_window(label, [](View* v) {
        GdkWindow* gw = gtk_widget_get_window(v->window);
        if (!gw) return Status::fail("window is not realised");
        const bool shown = gtk_widget_get_visible(v->window);
        if (shown) gtk_widget_hide(v->window);
        gdk_window_set_override_redirect(gw, TRUE);
        if (shown) gtk_widget_show(v->window);
        return Status::ok();
    });
}

Status GtkShell::raise_window(std::string_view label) {
    return with_window(label, [](View* v) {
        GdkWindow* gw = gtk_widget_get_window(v->window);
        if (!gw) return Status::fail("window is not realised");
        gdk_window_raise(gw);
        return Status::ok();
    });
}

std::optional<unsigned long> GtkShell::native_window_id(std::string_view label) {
    std::string l(label);
    return on_main<std::optional<unsigned long>>([this, l]() -> std::optional<unsigned long> {
        View* v = find(l);
        if (!v) return std::nullopt;
        GdkWindow* gw = gtk_widget_get_window(v->window);
        if (!gw || !GDK_IS_X11_WINDOW(gw)) return std::nullopt;
        return static_cast<unsigned long>(gdk_x11_window_get_xid(gw));
    });
}

}  // namespace dz
