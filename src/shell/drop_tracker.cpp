/*
 * Follows one incoming drag and turns GTK's motion, data, leave and drop signals into the enter,
 * over, drop and leave events to report. A call whose drag key differs from the one followed
 * returns nothing, except motion, which starts over with the new drag. Each call returns its
 * events in order, and reset clears the tracker once a drag ends.
 */
#include "shell/drop_tracker.h"

#include <utility>

namespace dz {

namespace {

WindowEvent event(WindowEvent::Kind kind, std::vector<std::string> paths, double x, double y) {
    return WindowEvent{kind, std::move(paths), x, y};
}

}  // namespace

void DropTracker::reset() { *this = DropTracker{}; }

DropTracker::Reports DropTracker::motion(const void* drag, bool offers_files, bool ours, double x, double y) {
    Reports out;
    if (drag != drag_) {
        // A drag whose leave was not settled yet is over all the same.
        if (reportable_ && entered_) out.push_back(event(WindowEvent::Kind::DragLeave, {}, 0, 0));
        reset();
        drag_ = drag;
        reportable_ = offers_files && !ours;
    }
    leaving_ = false;
    x_ = x;
    y_ = y;
    // Nothing is reported before the file list arrives; file_list then reports the enter at the
    // position stored here.
    if (!reportable_ || !paths_) return out;
    if (!entered_) {
        entered_ = true;
        out.push_back(event(WindowEvent::Kind::DragEnter, *paths_, x, y));
    } else {
        out.push_back(event(WindowEvent::Kind::DragOver, {}, x, y));
    }
    return out;
}

DropTracker::Reports DropTracker::file_list(const void* drag, std::vector<std::string> paths) {
    // The view may ask again when the drag comes back; the first list holds.
    if (drag != drag_ || !reportable_ || paths_) return {};
    if (paths.empty()) {
        // Links or other non-local items: nothing here for the page.
        reportable_ = false;
        return {};
    }
    paths_ = std::move(paths);
    Reports out;
    // During a pending leave the list is kept without an enter: the next motion reports the enter,
    // or settle_leave discards the drag.
    if (leaving_) return out;
    entered_ = true;
    out.push_back(event(WindowEvent::Kind::DragEnter, *paths_, x_, y_));
    if (drop_waiting_) {
        out.push_back(event(WindowEvent::Kind::DragDrop, *paths_, x_, y_));
        reset();
    }
    return out;
}

bool DropTracker::leave(const void* drag) {
    if (drag != drag_ || drag_ == nullptr) return false;
    leaving_ = true;
    return true;
}

DropTracker::Reports DropTracker::settle_leave(const void* drag) {
    if (drag != drag_ || !leaving_) return {};
    // Leaves are reported only after an enter, here and in motion, so the page never gets a leave
    // without one.
    bool was_entered = reportable_ && entered_;
    reset();
    if (!was_entered) return {};
    return {event(WindowEvent::Kind::DragLeave, {}, 0, 0)};
}

DropTracker::Reports DropTracker::drop(const void* drag, double x, double y) {
    if (drag != drag_ || drag_ == nullptr) return {};
    // Clearing leaving_ cancels the leave GTK sent just before this drop, so the idle settle finds
    // nothing to report.
    leaving_ = false;
    x_ = x;
    y_ = y;
    if (!reportable_) {
        reset();
        return {};
    }
    if (!paths_) {
        drop_waiting_ = true;
        return {};
    }
    Reports out;
    if (!entered_) out.push_back(event(WindowEvent::Kind::DragEnter, *paths_, x, y));
    out.push_back(event(WindowEvent::Kind::DragDrop, *paths_, x, y));
    reset();
    return out;
}

}  // namespace dz
