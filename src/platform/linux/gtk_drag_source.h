#pragma once
// Drags out of the program through GTK's drag loop (XDND on X11), from an
// invisible widget of its own so that no page's web view sees the drag as
// one of its own.

#include "platform/drag_source.h"

#include <gtk/gtk.h>

#include <memory>

namespace dz {

class GtkDragSource : public DragSource {
public:
    GtkDragSource() = default;
    ~GtkDragSource() override;
    GtkDragSource(const GtkDragSource&) = delete;
    GtkDragSource& operator=(const GtkDragSource&) = delete;

    void start(const DragOffer& offer, std::function<void(Status)> done) override;

    // Signal handlers (GTK calls them on the main thread).
    void fill(GtkSelectionData* selection, guint info);
    void finish();

private:
    GtkWidget* widget();

    GtkWidget* widget_ = nullptr;
    bool running_ = false;
    DragOffer offer_;
    std::function<void(Status)> done_;
};

}  // namespace dz
