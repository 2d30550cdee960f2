#include "shell/gtk_tray.h"

#include "shell/main_thread.h"
#include "util/private_file.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
#include <gdk/gdkx.h>
#include <gio/gio.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <libdbusmenu-glib/menuitem.h>
#include <libdbusmenu-glib/server.h>
#include <sys/stat.h>
#include <unistd.h>
#undef Status  // Xlib's macro; ours is dz::Status

#include <cstdio>
#include <filesystem>
#include <mutex>

namespace dz {

namespace {

constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kNoHostNote =
    "tray: no icon shows, so Settings and Quit cannot be reached: there is no StatusNotifierItem host "
    "(org.kde.StatusNotifierWatcher) on the session bus and no XEmbed tray (_NET_SYSTEM_TRAY_S0) on the screen; "
    "the icon appears as soon as one starts";

enum Backend { kNone = 0, kSni = 1, kStatusIcon = 2 };

}  // namespace

struct GtkTray::Impl {
    GtkTray* owner = nullptr;
    std::function<void(const std::string&)> log;
    // id, rgba16 and on_menu_event are fixed at create; menu and tooltip are
    // written by set_menu and set_tooltip from any thread under `mutex`, and
    // read under it on the main loop.
    TrayIconSpec spec;
    mutable std::mutex mutex;
    std::atomic<bool> created{false};
    std::atomic<int> backend{kNone};

    // Main thread only from here on.
    AppIndicator* indicator = nullptr;
    GtkWidget* menu = nullptr;
    GtkStatusIcon* status_icon = nullptr;  // the XEmbed icon, while there is no StatusNotifierItem host
    bool registered = false;               // with a StatusNotifierWatcher
    guint watch_id = 0;
    bool watcher_known = false, watcher_present = false;
    bool xembed_known = false, xembed_present = false;
    bool noted_absent = false;
    Display* xdisplay = nullptr;
    Atom tray_selection = None;
    int xfixes_event_base = -1;

    void note(const std::string& line) const {
        if (log)
            log(line);
        else
            std::fprintf(stderr, "%s\n", line.c_str());
    }
    std::string current_tooltip() const {
        std::lock_guard<std::mutex> lk(mutex);
        return spec.tooltip;
    }

    void set_open(bool open) {
        owner->open_.store(open);
        if (!open) owner->hovered_.store(-1);
        owner->menu_changed();
    }
    void set_hovered(int index) {
        owner->open_.store(true);
        owner->hovered_.store(index);
        owner->menu_changed();
    }
    void clear_hovered(int index) {
        int expected = index;
        if (owner->hovered_.compare_exchange_strong(expected, -1)) owner->menu_changed();
    }

    void build_menu();
    void hook_dbusmenu();
    void update_backend();
    void hosts_changed();
    void watch_xembed();
    void read_xembed_owner();
    std::string write_icon() const;
    GdkPixbuf* picture() const;
    GtkStatusIcon* make_status_icon();
    void drop_status_icon(GtkStatusIcon* icon);
};

namespace {

// Which entry of the menu (by position, the separator counted) a widget or
// an exported item stands for.
struct ItemRef {
    GtkTray::Impl* impl;
    int index;
    std::string id;
};

void free_ref(gpointer p) { delete static_cast<ItemRef*>(p); }

// ---- The indicator, with an XEmbed icon of our own --------------------------
//
// Where no StatusNotifierItem host runs, the library falls back to a
// GtkStatusIcon through these two class slots, and drops it when a host
// comes. The library's own icon opens the menu on a left click too and is
// looked up by name; ours shows the picture we were given and opens the menu
// on a right click only.

struct DzIndicator {
    AppIndicator parent;
};
struct DzIndicatorClass {
    AppIndicatorClass parent_class;
};

G_DEFINE_TYPE(DzIndicator, dz_indicator, APP_INDICATOR_TYPE)

GtkTray::Impl* impl_of(AppIndicator* indicator) {
    return static_cast<GtkTray::Impl*>(g_object_get_data(G_OBJECT(indicator), "dz-tray"));
}

GtkStatusIcon* dz_fallback(AppIndicator* indicator) {
    GtkTray::Impl* impl = impl_of(indicator);
    return impl ? impl->make_status_icon() : nullptr;
}

void dz_unfallback(AppIndicator* indicator, GtkStatusIcon* icon) {
    if (GtkTray::Impl* impl = impl_of(indicator)) {
        impl->drop_status_icon(icon);
        return;
    }
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_status_icon_set_visible(icon, FALSE);
    G_GNUC_END_IGNORE_DEPRECATIONS
    g_object_unref(icon);
}

void dz_indicator_class_init(DzIndicatorClass* klass) {
    klass->parent_class.fallback = dz_fallback;
    klass->parent_class.unfallback = dz_unfallback;
}

void dz_indicator_init(DzIndicator*) {}

// ---- What the user does with the menu ---------------------------------------

void on_item_activate(GtkMenuItem*, gpointer data) {
    auto* ref = static_cast<ItemRef*>(data);
    if (ref->impl->spec.on_menu_event) ref->impl->spec.on_menu_event(ref->id);
}

// A host that draws the menu itself reports it over dbusmenu: "opened" and
// "closed" on the root, "hovered" on an entry. No event tells that the
// pointer left an entry, so an entry stays hovered until another one is or
// the menu closes. AboutToShow is no sign of opening: hosts also call it to
// read the menu ahead.
gboolean on_root_event(DbusmenuMenuitem*, const gchar* name, GVariant*, guint, gpointer data) {
    auto* impl = static_cast<GtkTray::Impl*>(data);
    if (g_strcmp0(name, DBUSMENU_MENUITEM_EVENT_OPENED) == 0) impl->set_open(true);
    if (g_strcmp0(name, DBUSMENU_MENUITEM_EVENT_CLOSED) == 0) impl->set_open(false);
    return FALSE;
}

gboolean on_entry_event(DbusmenuMenuitem*, const gchar* name, GVariant*, guint, gpointer data) {
    auto* ref = static_cast<ItemRef*>(data);
    if (g_strcmp0(name, "hovered") == 0) ref->impl->set_hovered(ref->index);
    return FALSE;  // "clicked" goes on to the library, which activates our item
}

void on_connection_changed(AppIndicator*, gboolean connected, gpointer data) {
    auto* impl = static_cast<GtkTray::Impl*>(data);
    impl->registered = connected;
    impl->update_backend();
}

void on_watcher_appeared(GDBusConnection*, const gchar*, const gchar*, gpointer data) {
    auto* impl = static_cast<GtkTray::Impl*>(data);
    impl->watcher_known = impl->watcher_present = true;
    impl->hosts_changed();
}

void on_watcher_vanished(GDBusConnection*, const gchar*, gpointer data) {
    auto* impl = static_cast<GtkTray::Impl*>(data);
    impl->watcher_known = true;
    impl->watcher_present = false;
    impl->registered = false;
    impl->hosts_changed();
}

GdkFilterReturn on_x_event(GdkXEvent* xevent, GdkEvent*, gpointer data) {
    auto* impl = static_cast<GtkTray::Impl*>(data);
    auto* ev = static_cast<XEvent*>(xevent);
    if (impl->xfixes_event_base >= 0 && ev->type == impl->xfixes_event_base + XFixesSelectionNotify &&
        reinterpret_cast<XFixesSelectionNotifyEvent*>(ev)->selection == impl->tray_selection) {
        impl->read_xembed_owner();
        impl->hosts_changed();
    }
    return GDK_FILTER_CONTINUE;
}

}  // namespace

// ---- The menu ---------------------------------------------------------------

void GtkTray::Impl::build_menu() {
    std::vector<TrayMenuItem> items;
    {
        std::lock_guard<std::mutex> lk(mutex);
        items = spec.menu;
    }
    GtkWidget* fresh = gtk_menu_new();
    g_object_ref_sink(fresh);  // ours until we destroy it, whatever the library does with its own reference
    int index = 0;
    for (const auto& item : items) {
        GtkWidget* w = item.separator ? gtk_separator_menu_item_new() : gtk_menu_item_new_with_label(item.text.c_str());
        auto* ref = new ItemRef{this, index, item.id};
        g_object_set_data_full(G_OBJECT(w), "dz-item", ref, free_ref);
        if (!item.separator) g_signal_connect(w, "activate", G_CALLBACK(on_item_activate), ref);
        g_signal_connect(w, "select", G_CALLBACK(+[](GtkMenuItem*, gpointer d) {
                             auto* r = static_cast<ItemRef*>(d);
                             r->impl->set_hovered(r->index);
                         }),
                         ref);
        g_signal_connect(w, "deselect", G_CALLBACK(+[](GtkMenuItem*, gpointer d) {
                             auto* r = static_cast<ItemRef*>(d);
                             r->impl->clear_hovered(r->index);
                         }),
                         ref);
        gtk_menu_shell_append(GTK_MENU_SHELL(fresh), w);
        ++index;
    }
    gtk_widget_show_all(fresh);
    GtkWidget* old = menu;
    menu = fresh;
    if (indicator) {
        app_indicator_set_menu(indicator, GTK_MENU(fresh));
        hook_dbusmenu();
    }
    // Connected after the export, which shows and hides the menu once while
    // it reads it.
    g_signal_connect(fresh, "show", G_CALLBACK(+[](GtkWidget*, gpointer d) { static_cast<Impl*>(d)->set_open(true); }),
                     this);
    g_signal_connect(fresh, "hide", G_CALLBACK(+[](GtkWidget*, gpointer d) { static_cast<Impl*>(d)->set_open(false); }),
                     this);
    if (old) {
        gtk_widget_destroy(old);
        g_object_unref(old);
    }
    owner->length_.store(index);
    owner->menu_changed();
}

void GtkTray::set_menu_observer(std::function<void()> observer) {
    std::lock_guard<std::mutex> lk(observer_mutex_);
    observer_ = std::move(observer);
}

void GtkTray::menu_changed() const {
    std::lock_guard<std::mutex> lk(observer_mutex_);
    if (observer_) observer_();
}

void GtkTray::Impl::hook_dbusmenu() {
    DbusmenuServer* server = nullptr;
    g_object_get(indicator, "dbus-menu-server", &server, nullptr);
    if (!server) return;
    DbusmenuMenuitem* root = nullptr;
    g_object_get(server, DBUSMENU_SERVER_PROP_ROOT_NODE, &root, nullptr);
    g_object_unref(server);
    if (!root) return;
    g_signal_connect(root, DBUSMENU_MENUITEM_SIGNAL_EVENT, G_CALLBACK(on_root_event), this);
    int index = 0;
    for (GList* l = dbusmenu_menuitem_get_children(root); l; l = l->next, ++index) {
        auto* ref = new ItemRef{this, index, ""};
        g_object_set_data_full(G_OBJECT(l->data), "dz-item", ref, free_ref);
        g_signal_connect(l->data, DBUSMENU_MENUITEM_SIGNAL_EVENT, G_CALLBACK(on_entry_event), ref);
    }
    g_object_unref(root);
}

// ---- The picture --------------------------------------------------------------

GdkPixbuf* GtkTray::Impl::picture() const {
    if (spec.rgba16.size() != 16 * 16 * 4) return nullptr;
    GBytes* bytes = g_bytes_new(spec.rgba16.data(), spec.rgba16.size());
    GdkPixbuf* pb = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, 16, 16, 64);
    g_bytes_unref(bytes);
    return pb;
}

// A host reads the icon from a file: a PNG in a folder of our own under the
// user's runtime folder (a fresh private folder when that one is not ours).
// Empty when it cannot be written.
std::string GtkTray::Impl::write_icon() const {
    GdkPixbuf* pb = picture();
    if (!pb) return {};
    gchar* png = nullptr;
    gsize size = 0;
    gboolean encoded = gdk_pixbuf_save_to_buffer(pb, &png, &size, "png", nullptr, nullptr);
    g_object_unref(pb);
    if (!encoded) return {};
    std::string bytes(png, size);
    g_free(png);

    namespace fs = std::filesystem;
    fs::path dir = fs::path(g_get_user_runtime_dir()) / "devoduzor-tray";
    struct stat st {};
    bool ours = create_private_folders(dir) && ::lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
                st.st_uid == ::getuid() && (st.st_mode & 077) == 0;
    if (!ours) {
        gchar* fresh = g_dir_make_tmp("devoduzor-tray-XXXXXX", nullptr);
        if (!fresh) return {};
        dir = fresh;
        g_free(fresh);
    }
    fs::path file = dir / "devoduzor.png";
    if (!write_private_file(file, bytes)) return {};
    return file.string();
}

// ---- The XEmbed icon ----------------------------------------------------------

GtkStatusIcon* GtkTray::Impl::make_status_icon() {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    GdkPixbuf* pb = picture();
    GtkStatusIcon* icon = pb ? gtk_status_icon_new_from_pixbuf(pb) : gtk_status_icon_new_from_icon_name("edit-paste");
    if (pb) g_object_unref(pb);
    gtk_status_icon_set_name(icon, spec.id.c_str());
    gtk_status_icon_set_title(icon, "DevoduZor");
    gtk_status_icon_set_tooltip_text(icon, current_tooltip().c_str());
    // Right click only: a left click on the icon opens nothing.
    g_signal_connect(icon, "popup-menu", G_CALLBACK(+[](GtkStatusIcon* i, guint button, guint time, gpointer d) {
                         auto* impl = static_cast<Impl*>(d);
                         if (!impl->menu) return;
                         G_GNUC_BEGIN_IGNORE_DEPRECATIONS
                         gtk_menu_popup(GTK_MENU(impl->menu), nullptr, nullptr, gtk_status_icon_position_menu, i,
                                        button, time);
                         G_GNUC_END_IGNORE_DEPRECATIONS
                     }),
                     this);
    g_signal_connect(icon, "notify::embedded",
                     G_CALLBACK(+[](GObject*, GParamSpec*, gpointer d) { static_cast<Impl*>(d)->update_backend(); }),
                     this);
    gtk_status_icon_set_visible(icon, TRUE);
    G_GNUC_END_IGNORE_DEPRECATIONS
    status_icon = icon;
    update_backend();
    return icon;
}

void GtkTray::Impl::drop_status_icon(GtkStatusIcon* icon) {
    g_signal_handlers_disconnect_by_data(icon, this);
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_status_icon_set_visible(icon, FALSE);
    G_GNUC_END_IGNORE_DEPRECATIONS
    g_object_unref(icon);
    if (status_icon == icon) status_icon = nullptr;
    update_backend();
}

// ---- Hosts ----------------------------------------------------------------------

void GtkTray::Impl::update_backend() {
    int b = kNone;
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    if (registered && watcher_present)
        b = kSni;
    else if (status_icon && gtk_status_icon_is_embedded(status_icon))
        b = kStatusIcon;
    G_GNUC_END_IGNORE_DEPRECATIONS
    backend.store(b);
}

// The library registers with a StatusNotifierWatcher as soon as one appears
// and GTK docks the XEmbed icon as soon as a tray manager takes the
// selection; what is ours to do is to say why nothing shows meanwhile, once.
void GtkTray::Impl::hosts_changed() {
    update_backend();
    if (watcher_present || xembed_present) {
        noted_absent = false;
        return;
    }
    if (watcher_known && xembed_known && !noted_absent) {
        noted_absent = true;
        note(kNoHostNote);
    }
}

void GtkTray::Impl::read_xembed_owner() {
    xembed_known = true;
    xembed_present = xdisplay && tray_selection != None && XGetSelectionOwner(xdisplay, tray_selection) != None;
}

void GtkTray::Impl::watch_xembed() {
    GdkDisplay* display = gdk_display_get_default();
    if (display && GDK_IS_X11_DISPLAY(display)) {
        xdisplay = GDK_DISPLAY_XDISPLAY(display);
        const std::string name = "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(xdisplay));
        tray_selection = XInternAtom(xdisplay, name.c_str(), False);
        int error_base = 0;
        if (XFixesQueryExtension(xdisplay, &xfixes_event_base, &error_base)) {
            int major = 0, minor = 0;
            XFixesQueryVersion(xdisplay, &major, &minor);
            XFixesSelectSelectionInput(xdisplay, DefaultRootWindow(xdisplay), tray_selection,
                                       XFixesSetSelectionOwnerNotifyMask | XFixesSelectionWindowDestroyNotifyMask |
                                           XFixesSelectionClientCloseNotifyMask);
            gdk_window_add_filter(nullptr, on_x_event, this);
        } else {
            xfixes_event_base = -1;
        }
    }
    read_xembed_owner();
}

// ---- GtkTray ----------------------------------------------------------------------

GtkTray::GtkTray(std::function<void(const std::string&)> log) : impl_(std::make_unique<Impl>()) {
    impl_->owner = this;
    impl_->log = std::move(log);
}

GtkTray::~GtkTray() {
    Impl& d = *impl_;
    if (d.watch_id) g_bus_unwatch_name(d.watch_id);
    if (d.xfixes_event_base >= 0) gdk_window_remove_filter(nullptr, on_x_event, &d);
    if (d.indicator) {
        g_signal_handlers_disconnect_by_data(d.indicator, &d);
        g_object_set_data(G_OBJECT(d.indicator), "dz-tray", nullptr);
        // The library drops the XEmbed icon itself as it goes.
        if (d.status_icon) g_signal_handlers_disconnect_by_data(d.status_icon, &d);
        g_object_unref(d.indicator);
    }
    if (d.menu) {
        gtk_widget_destroy(d.menu);
        g_object_unref(d.menu);
    }
}

Status GtkTray::create(TrayIconSpec spec) {
    Impl& d = *impl_;
    if (d.created.load()) return Status::fail("the tray icon exists already");
    {
        std::lock_guard<std::mutex> lk(d.mutex);
        d.spec = std::move(spec);
    }
    std::string icon = d.write_icon();
    if (icon.empty()) icon = "edit-paste";  // a stock picture rather than none

    d.indicator = APP_INDICATOR(g_object_new(dz_indicator_get_type(), "id", d.spec.id.c_str(), "category",
                                             "ApplicationStatus", "icon-name", icon.c_str(), nullptr));
    if (!d.indicator) return Status::fail("the tray icon could not be made");
    g_object_set_data(G_OBJECT(d.indicator), "dz-tray", &d);
    g_signal_connect(d.indicator, APP_INDICATOR_SIGNAL_CONNECTION_CHANGED, G_CALLBACK(on_connection_changed), &d);
    // The library exports no tooltip; hosts show the title in its place.
    app_indicator_set_title(d.indicator, d.current_tooltip().c_str());
    app_indicator_set_status(d.indicator, APP_INDICATOR_STATUS_ACTIVE);
    d.build_menu();

    d.watch_id = g_bus_watch_name(G_BUS_TYPE_SESSION, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE, on_watcher_appeared,
                                  on_watcher_vanished, &d, nullptr);
    if (d.watch_id == 0) d.watcher_known = true;
    d.watch_xembed();
    d.hosts_changed();
    d.created.store(true);
    return Status::ok();
}

bool GtkTray::exists(const std::string& id) const { return impl_->created.load() && impl_->spec.id == id; }

Status GtkTray::set_menu(const std::string& id, std::vector<TrayMenuItem> menu) {
    if (!exists(id)) return Status::fail("no tray icon " + id);
    {
        std::lock_guard<std::mutex> lk(impl_->mutex);
        impl_->spec.menu = std::move(menu);
    }
    run_on_main_loop([impl = impl_.get()] { impl->build_menu(); });
    return Status::ok();
}

Status GtkTray::set_tooltip(const std::string& id, const std::string& tooltip) {
    if (!exists(id)) return Status::fail("no tray icon " + id);
    {
        std::lock_guard<std::mutex> lk(impl_->mutex);
        impl_->spec.tooltip = tooltip;
    }
    run_on_main_loop([impl = impl_.get()] {
        const std::string text = impl->current_tooltip();
        app_indicator_set_title(impl->indicator, text.c_str());
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        if (impl->status_icon) gtk_status_icon_set_tooltip_text(impl->status_icon, text.c_str());
        G_GNUC_END_IGNORE_DEPRECATIONS
    });
    return Status::ok();
}

std::vector<TrayMenuItem> GtkTray::items() const {
    std::lock_guard<std::mutex> lk(impl_->mutex);
    return impl_->spec.menu;
}

std::string GtkTray::tooltip() const { return impl_->current_tooltip(); }

std::vector<std::string> GtkTray::shown_menu() const {
    std::vector<std::string> out;
    if (!impl_->menu) return out;
    GList* children = gtk_container_get_children(GTK_CONTAINER(impl_->menu));
    for (GList* l = children; l; l = l->next) {
        GtkWidget* w = GTK_WIDGET(l->data);
        const char* label = GTK_IS_SEPARATOR_MENU_ITEM(w) ? "" : gtk_menu_item_get_label(GTK_MENU_ITEM(w));
        out.emplace_back(label ? label : "");
    }
    g_list_free(children);
    return out;
}

bool GtkTray::activate(const std::string& item_id) {
    if (!impl_->created.load() || !impl_->spec.on_menu_event) return false;
    impl_->spec.on_menu_event(item_id);
    return true;
}

std::string GtkTray::backend() const {
    switch (impl_->backend.load()) {
        case kSni:
            return "sni";
        case kStatusIcon:
            return "status-icon";
        default:
            return "";
    }
}

}  // namespace dz
