#pragma once
// What a window reports of a drag that comes in from another program. Only
// drags that offer a file list with local files are reported, and never one
// this program started. The view asks for the drag's data on its first
// motion, before anything is dropped, so "enter" waits for the file list and
// "drop" is reported at the drop alone, with that list. GTK announces a leave
// just before every drop, so a leave is only settled afterwards: it is
// reported when neither a drop nor a new motion came in between.
//
// A drag is told apart by an opaque key (its drag context); the tracker
// follows one drag at a time.

#include "core/shell_api.h"

#include <optional>
#include <string>
#include <vector>

namespace dz {

class DropTracker {
public:
    using Reports = std::vector<WindowEvent>;

    // The drag moved over the window. `offers_files` whether it offers a file
    // list, `ours` whether this program started it.
    Reports motion(const void* drag, bool offers_files, bool ours, double x, double y);
    // The drag's file list came: the local paths it names, in its order.
    Reports file_list(const void* drag, std::vector<std::string> paths);
    // GTK says the drag left; true when a settle must follow (later, once
    // the events of this moment are handled).
    bool leave(const void* drag);
    Reports settle_leave(const void* drag);
    Reports drop(const void* drag, double x, double y);

    // The drag being followed; null when none.
    const void* following() const { return drag_; }

private:
    void reset();

    const void* drag_ = nullptr;
    bool reportable_ = false;  // a file drag from elsewhere, as far as known
    bool entered_ = false;     // "enter" was reported
    bool leaving_ = false;     // a leave waits to be settled
    bool drop_waiting_ = false;  // dropped before its file list came
    std::optional<std::vector<std::string>> paths_;
    double x_ = 0, y_ = 0;
};

}  // namespace dz
