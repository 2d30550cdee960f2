/*
 * Lists the desktop's installed apps, renders their icons as RGBA pixels and launches one by
 * desktop id. Icon work uses GTK, so icons runs it on the calling thread only when that thread can
 * take the default main context, and otherwise posts it to the main loop and blocks on a future
 * for the result. Launches go through a launch context carrying the user's own GDK_BACKEND.
 */
#include "platform/linux/gio_app_catalog.h"

#include "platform/linux/gdk_backend.h"
#include "platform/linux/user_launch.h"
#include "shell/main_thread.h"

#include <gio/gdesktopappinfo.h>
#include <gtk/gtk.h>

#include <future>

namespace dz {

namespace {

std::string one_line(const char* text) {
    std::string s = text ? text : "";
    // Line breaks become spaces so the failure text stays one line.
    for (char& c : s)
        if (c == '\n' || c == '\r') c = ' ';
    return s;
}

// A desktop id names an entry by file name only.
bool plausible_desktop_id(const std::string& id) {
    return !id.empty() && id.size() <= 255 && id.find('/') == std::string::npos && id.find('\0') == std::string::npos &&
           g_utf8_validate(id.data(), gssize(id.size()), nullptr);
}

std::optional<IconPixels> pixels_of(GdkPixbuf* pixbuf) {
    if (!pixbuf || gdk_pixbuf_get_colorspace(pixbuf) != GDK_COLORSPACE_RGB ||
        gdk_pixbuf_get_bits_per_sample(pixbuf) != 8)
        return std::nullopt;
    const int w = gdk_pixbuf_get_width(pixbuf), h = gdk_pixbuf_get_height(pixbuf);
    const int channels = gdk_pixbuf_get_n_channels(pixbuf);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    const bool alpha = gdk_pixbuf_get_has_alpha(pixbuf);
    // Only 8-bit RGB with three or four channels is accepted; the output is packed RGBA, four
    // bytes per pixel, with no row padding.
    if (w <= 0 || h <= 0 || (channels != 3 && channels != 4)) return std::nullopt;
    const guchar* data = gdk_pixbuf_read_pixels(pixbuf);
    IconPixels img;
    img.width = uint32_t(w);
    img.height = uint32_t(h);
    img.pixels.resize(size_t(w) * h * 4);
    for (int y = 0; y < h; ++y) {
        // Rows are addressed by the pixbuf's rowstride, which may exceed width times channels: a
        // 2-pixel RGB row of 6 bytes can sit in a stride of 8.
        const guchar* row = data + size_t(y) * stride;
        for (int x = 0; x < w; ++x) {
            uint8_t* out = &img.pixels[(size_t(y) * w + x) * 4];
            out[0] = row[x * channels];
            out[1] = row[x * channels + 1];
            out[2] = row[x * channels + 2];
            // Three-channel pixels get full opacity.
            out[3] = alpha && channels == 4 ? row[x * channels + 3] : 255;
        }
    }
    return img;
}

std::optional<IconPixels> icon_of(const std::string& id, int size) {
    if (!plausible_desktop_id(id)) return std::nullopt;
    GDesktopAppInfo* info = g_desktop_app_info_new(id.c_str());
    if (!info) return std::nullopt;
    std::optional<IconPixels> out;
    GIcon* icon = g_app_info_get_icon(G_APP_INFO(info));
    GtkIconTheme* theme = gtk_icon_theme_get_default();
    if (icon && theme) {
        // FORCE_SIZE scales the icon to `size` even when the theme lacks that size.
        GtkIconInfo* found = gtk_icon_theme_lookup_by_gicon(
            theme, icon, size, GtkIconLookupFlags(GTK_ICON_LOOKUP_FORCE_SIZE | GTK_ICON_LOOKUP_USE_BUILTIN));
        if (found) {
            GdkPixbuf* pixbuf = gtk_icon_info_load_icon(found, nullptr);
            if (pixbuf) {
                out = pixels_of(pixbuf);
                g_object_unref(pixbuf);
            }
            g_object_unref(found);
        }
    }
    g_object_unref(info);
    return out;
}

std::vector<std::optional<IconPixels>> icons_here(const std::vector<std::string>& ids, int size) {
    std::vector<std::optional<IconPixels>> out;
    out.reserve(ids.size());
    for (const std::string& id : ids) out.push_back(icon_of(id, size));
    return out;
}

}  // namespace

Result<std::vector<CatalogApp>> GioAppCatalog::apps() {
    std::vector<CatalogApp> out;
    GList* all = g_app_info_get_all();
    for (GList* l = all; l; l = l->next) {
        GAppInfo* info = G_APP_INFO(l->data);
        // Entries hidden from menus, and those missing a name or id, are not listed.
        if (!g_app_info_should_show(info)) continue;
        const char* name = g_app_info_get_name(info);
        const char* id = g_app_info_get_id(info);
        if (!name || !id) continue;
        out.push_back(CatalogApp{name, id});
    }
    g_list_free_full(all, g_object_unref);
    return out;
}

std::vector<std::optional<IconPixels>> GioAppCatalog::icons(const std::vector<std::string>& ids, int size) {
    GMainContext* main = g_main_context_default();
    // Acquiring succeeds when no other thread owns the context, so GTK can be used here without
    // the loop.
    if (g_main_context_acquire(main)) {
        // No loop runs elsewhere (or this is its thread): GTK is ours here.
        auto out = icons_here(ids, size);
        g_main_context_release(main);
        return out;
    }
    auto done = std::make_shared<std::promise<std::vector<std::optional<IconPixels>>>>();
    auto result = done->get_future();
    // `done` is shared so the promise outlives this frame until the main loop runs the task; get()
    // blocks until then.
    post_to_main_loop([done, ids, size] { done->set_value(icons_here(ids, size)); });
    return result.get();
}

Status GioAppCatalog::launch(const std::string& id) {
    if (!plausible_desktop_id(id)) return Status::fail("no app has the id " + one_line(id.c_str()));
    GDesktopAppInfo* info = g_desktop_app_info_new(id.c_str());
    if (!info) return Status::fail("no app has the id " + one_line(id.c_str()));
    GAppLaunchContext* context = user_launch_context();
    GError* error = nullptr;
    const bool ok = launch_app_for_user(G_APP_INFO(info), nullptr, context, &error);  // the user's, not part of ours
    // GLib's message is preferred; the generic text covers a failure without a GError.
    std::string message = error ? one_line(error->message) : "the app did not start";
    if (error) g_error_free(error);
    g_object_unref(context);
    g_object_unref(info);
    return ok ? Status::ok() : Status::fail(message);
}

}  // namespace dz
