#include "shell/gtk_tray.h"

#include "shell/main_thread.h"

#include <gio/gio.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <functional>
#include <mutex>

namespace dz {

namespace {

constexpr const char* kSniInterface = R"XML(
<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)XML";

}  // namespace

struct GtkTray::Impl {
    GtkTray* owner = nullptr;
    TrayIconSpec spec;
    GtkWidget* menu = nullptr;
    GtkWidget* anchor = nullptr;  // 1×1 popup the menu is placed against
    GtkStatusIcon* status_icon = nullptr;
    GDBusConnection* bus = nullptr;
    guint reg_id = 0;
    guint name_id = 0;
    std::string bus_name;
    bool created = false;
    std::string backend;
    // Guards spec.menu and spec.tooltip: set_menu and set_tooltip write them
    // from any thread, the main loop reads them.
    mutable std::mutex mutex;

    // Rebuilds the GtkMenu from a copy of spec.menu taken under the lock.
    void build_menu();
    void popup(int x, int y);  // at a screen point; x < 0: at the pointer
    GVariant* pixmap() const;
    GVariant* property(const char* name);
};

namespace {

struct ItemRef {
    GtkTray::Impl* impl;
    int index;
    std::string id;
};

void on_item_activate(GtkMenuItem*, gpointer data) {
    auto* ref = static_cast<ItemRef*>(data);
    if (ref->impl->spec.on_menu_event) ref->impl->spec.on_menu_event(ref->id);
}

}  // namespace

GtkTray::GtkTray() : impl_(std::make_unique<Impl>()) { impl_->owner = this; }
GtkTray::~GtkTray() = default;

void GtkTray::Impl::build_menu() {
    std::vector<TrayMenuItem> items;
    {
        std::lock_guard<std::mutex> lk(mutex);
        items = spec.menu;
    }
    if (menu) gtk_widget_destroy(menu);
    menu = gtk_menu_new();
    int index = 0;
    for (const auto& item : items) {
        GtkWidget* w = item.separator ? gtk_separator_menu_item_new() : gtk_menu_item_new_with_label(item.text.c_str());
        auto* ref = new ItemRef{this, index, item.id};
        g_object_set_data_full(G_OBJECT(w), "dz-item", ref, [](gpointer p) { delete static_cast<ItemRef*>(p); });
        if (!item.separator) g_signal_connect(w, "activate", G_CALLBACK(on_item_activate), ref);
        g_signal_connect(w, "select", G_CALLBACK(+[](GtkMenuItem*, gpointer d) {
                             auto* r = static_cast<ItemRef*>(d);
                             r->impl->owner->hovered_.store(r->index);
                         }),
                         ref);
        g_signal_connect(w, "deselect", G_CALLBACK(+[](GtkMenuItem*, gpointer d) {
                             auto* r = static_cast<ItemRef*>(d);
                             int expected = r->index;
                             r->impl->owner->hovered_.compare_exchange_strong(expected, -1);
                         }),
                         ref);
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), w);
        ++index;
    }
    g_signal_connect(menu, "show", G_CALLBACK(+[](GtkWidget*, gpointer d) {
                         static_cast<Impl*>(d)->owner->open_.store(true);
                     }),
                     this);
    g_signal_connect(menu, "hide", G_CALLBACK(+[](GtkWidget*, gpointer d) {
                         auto* impl = static_cast<Impl*>(d);
                         impl->owner->open_.store(false);
                         impl->owner->hovered_.store(-1);
                         if (impl->anchor) gtk_widget_hide(impl->anchor);
                     }),
                     this);
    gtk_widget_show_all(menu);
    owner->length_.store(index);
}

void GtkTray::Impl::popup(int x, int y) {
    if (!menu) return;
    if (GdkEvent* ev = gtk_get_current_event()) {
        // A click of our own status icon: the event places the menu.
        gtk_menu_popup_at_pointer(GTK_MENU(menu), ev);
        gdk_event_free(ev);
        return;
    }
    // Asked over D-Bus: no event of ours to anchor to, so place the menu
    // against a 1×1 popup window at the point the host gave (or the pointer).
    if (x < 0 || y < 0) {
        GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
        GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
        x = y = 0;
        if (pointer) gdk_device_get_position(pointer, nullptr, &x, &y);
    }
    if (!anchor) {
        anchor = gtk_window_new(GTK_WINDOW_POPUP);
        gtk_window_set_default_size(GTK_WINDOW(anchor), 1, 1);
        gtk_widget_set_opacity(anchor, 0.0);
    }
    gtk_window_move(GTK_WINDOW(anchor), x, y);
    gtk_widget_show(anchor);
    GdkRectangle rect{0, 0, 1, 1};
    gtk_menu_popup_at_rect(GTK_MENU(menu), gtk_widget_get_window(anchor), &rect, GDK_GRAVITY_NORTH_WEST,
                           GDK_GRAVITY_NORTH_WEST, nullptr);
}

GVariant* GtkTray::Impl::pixmap() const {
    GVariantBuilder arr;
    g_variant_builder_init(&arr, G_VARIANT_TYPE("a(iiay)"));
    if (spec.rgba16.size() == 16 * 16 * 4) {
        // ARGB32 in network byte order.
        std::vector<uint8_t> argb(spec.rgba16.size());
        for (size_t i = 0; i < spec.rgba16.size(); i += 4) {
            argb[i] = spec.rgba16[i + 3];
            argb[i + 1] = spec.rgba16[i];
            argb[i + 2] = spec.rgba16[i + 1];
            argb[i + 3] = spec.rgba16[i + 2];
        }
        GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1);
        g_variant_builder_add(&arr, "(ii@ay)", 16, 16, bytes);
    }
    return g_variant_builder_end(&arr);
}

GVariant* GtkTray::Impl::property(const char* name) {
    std::string n = name;
    if (n == "Category") return g_variant_new_string("ApplicationStatus");
    if (n == "Id") return g_variant_new_string(spec.id.c_str());
    if (n == "Title") return g_variant_new_string("DevoduZor");
    if (n == "Status") return g_variant_new_string("Active");
    if (n == "WindowId") return g_variant_new_int32(0);
    if (n == "IconName") return g_variant_new_string("");
    if (n == "IconPixmap") return pixmap();
    if (n == "ItemIsMenu") return g_variant_new_boolean(FALSE);
    if (n == "ToolTip") {
        std::lock_guard<std::mutex> lk(mutex);
        return g_variant_new("(s@a(iiay)ss)", "", pixmap(), spec.tooltip.c_str(), "");
    }
    return nullptr;
}

namespace {

void sni_method(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* params,
                GDBusMethodInvocation* inv, gpointer data) {
    auto* impl = static_cast<GtkTray::Impl*>(data);
    // Right click asks for the context menu; a left click opens nothing.
    if (g_strcmp0(method, "ContextMenu") == 0) {
        gint x = -1, y = -1;
        g_variant_get(params, "(ii)", &x, &y);
        impl->popup(x, y);
    }
    g_dbus_method_invocation_return_value(inv, nullptr);
}

GVariant* sni_get(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* prop, GError** error,
                  gpointer data) {
    GVariant* v = static_cast<GtkTray::Impl*>(data)->property(prop);
    if (!v) g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", prop);
    return v;
}

const GDBusInterfaceVTable kVTable = {sni_method, sni_get, nullptr, {nullptr}};

bool watcher_present(GDBusConnection* bus) {
    GVariant* r = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                              "org.freedesktop.DBus", "NameHasOwner",
                                              g_variant_new("(s)", "org.kde.StatusNotifierWatcher"),
                                              G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr);
    if (!r) return false;
    gboolean has = FALSE;
    g_variant_get(r, "(b)", &has);
    g_variant_unref(r);
    return has;
}

}  // namespace

Status GtkTray::create(TrayIconSpec spec) {
    Impl& d = *impl_;
    if (d.created) return Status::fail("the tray icon exists already");
    d.spec = std::move(spec);
    d.build_menu();

    d.bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (d.bus && watcher_present(d.bus)) {
        GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kSniInterface, nullptr);
        d.reg_id = g_dbus_connection_register_object(d.bus, "/StatusNotifierItem", info->interfaces[0], &kVTable,
                                                     &d, nullptr, nullptr);
        g_dbus_node_info_unref(info);
        d.bus_name = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-1";
        d.name_id = g_bus_own_name_on_connection(d.bus, d.bus_name.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE, nullptr,
                                                 nullptr, nullptr, nullptr);
        GVariant* r = g_dbus_connection_call_sync(
            d.bus, "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher",
            "RegisterStatusNotifierItem", g_variant_new("(s)", d.bus_name.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE,
            2000, nullptr, nullptr);
        if (r) {
            g_variant_unref(r);
            d.backend = "sni";
        }
    }
    if (d.backend.empty()) {
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        GdkPixbuf* pb = nullptr;
        if (d.spec.rgba16.size() == 16 * 16 * 4)
            pb = gdk_pixbuf_new_from_data(d.spec.rgba16.data(), GDK_COLORSPACE_RGB, TRUE, 8, 16, 16, 64, nullptr,
                                          nullptr);
        d.status_icon = pb ? gtk_status_icon_new_from_pixbuf(pb) : gtk_status_icon_new();
        if (pb) g_object_unref(pb);
        gtk_status_icon_set_tooltip_text(d.status_icon, d.spec.tooltip.c_str());
        gtk_status_icon_set_title(d.status_icon, "DevoduZor");
        gtk_status_icon_set_visible(d.status_icon, TRUE);
        g_signal_connect(d.status_icon, "popup-menu", G_CALLBACK(+[](GtkStatusIcon*, guint, guint, gpointer p) {
                             static_cast<Impl*>(p)->popup(-1, -1);
                         }),
                         &d);
        G_GNUC_END_IGNORE_DEPRECATIONS
        d.backend = "status-icon";
    }
    d.created = true;
    return Status::ok();
}

bool GtkTray::exists(const std::string& id) const { return impl_->created && impl_->spec.id == id; }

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
    run_on_main_loop([impl = impl_.get(), tooltip] {
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        if (impl->status_icon) gtk_status_icon_set_tooltip_text(impl->status_icon, tooltip.c_str());
        G_GNUC_END_IGNORE_DEPRECATIONS
        if (impl->reg_id)
            g_dbus_connection_emit_signal(impl->bus, nullptr, "/StatusNotifierItem", "org.kde.StatusNotifierItem",
                                          "NewToolTip", nullptr, nullptr);
    });
    return Status::ok();
}

std::vector<TrayMenuItem> GtkTray::items() const {
    std::lock_guard<std::mutex> lk(impl_->mutex);
    return impl_->spec.menu;
}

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

std::string GtkTray::tooltip() const {
    std::lock_guard<std::mutex> lk(impl_->mutex);
    return impl_->spec.tooltip;
}

bool GtkTray::activate(const std::string& item_id) {
    if (!impl_->created || !impl_->spec.on_menu_event) return false;
    impl_->spec.on_menu_event(item_id);
    return true;
}

std::string GtkTray::backend() const { return impl_->backend; }

}  // namespace dz
