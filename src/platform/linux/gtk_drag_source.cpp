#include "platform/linux/gtk_drag_source.h"

namespace dz {
namespace {

enum Target : guint { kUriList = 0, kTyped = 1 };

void on_data_get(GtkWidget*, GdkDragContext*, GtkSelectionData* selection, guint info, guint, gpointer self) {
    static_cast<GtkDragSource*>(self)->fill(selection, info);
}

void on_end(GtkWidget*, GdkDragContext*, gpointer self) { static_cast<GtkDragSource*>(self)->finish(); }

std::string uri_of(const std::string& path) {
    GFile* file = g_file_new_for_path(path.c_str());
    gchar* uri = g_file_get_uri(file);
    std::string out = uri ? uri : "";
    g_free(uri);
    g_object_unref(file);
    return out;
}

}  // namespace

GtkDragSource::~GtkDragSource() {
    if (widget_) gtk_widget_destroy(widget_);
}

GtkWidget* GtkDragSource::widget() {
    if (!widget_) {
        widget_ = gtk_invisible_new();
        g_signal_connect(widget_, "drag-data-get", G_CALLBACK(on_data_get), this);
        g_signal_connect(widget_, "drag-end", G_CALLBACK(on_end), this);
        gtk_widget_show(widget_);
    }
    return widget_;
}

void GtkDragSource::start(const DragOffer& offer, std::function<void(Status)> done) {
    if (running_) {
        done(Status::fail("outro arraste já está em andamento"));
        return;
    }
    GtkTargetList* targets = gtk_target_list_new(nullptr, 0);
    if (!offer.paths.empty())
        gtk_target_list_add(targets, gdk_atom_intern_static_string("text/uri-list"), 0, kUriList);
    else if (!offer.type.empty())
        gtk_target_list_add(targets, gdk_atom_intern(offer.type.c_str(), FALSE), 0, kTyped);
    else {
        gtk_target_list_unref(targets);
        done(Status::fail("nada para arrastar"));
        return;
    }
    offer_ = offer;
    done_ = std::move(done);
    running_ = true;
    // No event to start from: GTK takes the pointer of the default seat
    // where it is now, with the button the page saw held.
    GdkDragContext* ctx =
        gtk_drag_begin_with_coordinates(widget(), targets, GDK_ACTION_COPY, 1, nullptr, -1, -1);
    gtk_target_list_unref(targets);
    if (!ctx) {
        running_ = false;
        auto d = std::move(done_);
        done_ = nullptr;
        d(Status::fail("não foi possível iniciar o arraste nativo"));
    }
}

void GtkDragSource::fill(GtkSelectionData* selection, guint info) {
    if (!running_) return;
    if (info == kUriList) {
        std::vector<std::string> uris;
        for (const auto& p : offer_.paths) uris.push_back(uri_of(p));
        std::vector<gchar*> list;
        for (auto& u : uris) list.push_back(u.data());
        list.push_back(nullptr);
        gtk_selection_data_set_uris(selection, list.data());
    } else if (info == kTyped) {
        gtk_selection_data_set(selection, gdk_atom_intern(offer_.type.c_str(), FALSE), 8,
                               reinterpret_cast<const guchar*>(offer_.data.data()), int(offer_.data.size()));
    }
}

void GtkDragSource::finish() {
    if (!running_) return;
    running_ = false;
    offer_ = DragOffer{};
    auto d = std::move(done_);
    done_ = nullptr;
    if (d) d(Status::ok());
}

}  // namespace dz
