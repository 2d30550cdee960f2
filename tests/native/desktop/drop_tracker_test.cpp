// What a window reports of drags coming in, for the sequences of signals GTK
// and the view really give: the view asks for the data on the first motion,
// a leave comes right before every drop, and a drag may come back.

#include "shell/drop_tracker.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dz {
namespace {

// One signal as the tracker's caller would pass it; only the fields its kind uses are read, and
// the defaults (files present, not ours, drag 1) describe a file drag coming from another program.
struct Step {
    enum Kind { Motion, List, Leave, Settle, Drop } kind;
    int drag = 1;
    double x = 0, y = 0;
    std::vector<std::string> paths{};
    bool files = true, ours = false;
};

// Each builder fills the aggregate in declaration order (kind, drag, x, y, paths), so a list step
// carries its paths and leaves the position at zero.
Step motion(double x, double y, int drag = 1) { return {Step::Motion, drag, x, y}; }
Step list(std::vector<std::string> p, int drag = 1) { return {Step::List, drag, 0, 0, std::move(p)}; }
Step leave(int drag = 1) { return {Step::Leave, drag}; }
Step settle() { return {Step::Settle}; }
Step drop(double x, double y, int drag = 1) { return {Step::Drop, drag, x, y}; }

// Turns a report into one string so a whole case compares as a vector; positions are cut to ints,
// so 10.9 would print as 10, and a leave prints without paths or position.
std::string show(const WindowEvent& ev) {
    std::string out;
    switch (ev.kind) {
    case WindowEvent::Kind::DragEnter: out = "enter"; break;
    case WindowEvent::Kind::DragOver: out = "over"; break;
    case WindowEvent::Kind::DragDrop: out = "drop"; break;
    case WindowEvent::Kind::DragLeave: return "leave";
    default: return "?";
    }
    for (const auto& p : ev.paths) out += " " + p;
    return out + " @" + std::to_string(int(ev.x)) + "," + std::to_string(int(ev.y));
}

// Drives one fresh tracker through the steps and collects every report in the order the calls
// return them.
std::vector<std::string> run(std::vector<Step> steps) {
    DropTracker t;
    // The drag numbers 0 to 2 index this array, so each number gives the tracker a distinct,
    // stable address to tell drags apart; a step with drag 3 or more would read past it.
    int drags[3] = {0, 0, 0};
    std::vector<std::string> out;
    bool settle_due = false;
    for (const Step& s : steps) {
        const void* d = &drags[s.drag];
        DropTracker::Reports r;
        switch (s.kind) {
        case Step::Motion: r = t.motion(d, s.files, s.ours, s.x, s.y); break;
        case Step::List: r = t.file_list(d, s.paths); break;
        // The call to leave comes first so it runs even when a settle is already due; the OR keeps
        // an earlier pending settle when a later leave does not ask for one.
        case Step::Leave: settle_due = t.leave(d) || settle_due; break;
        case Step::Settle:
            // The idle callback settles the drag followed at that moment.
            if (settle_due) r = t.settle_leave(t.following());
            // Cleared whether or not a settle ran, so one settle step answers all leaves before it
            // and a second settle does nothing.
            settle_due = false;
            break;
        case Step::Drop: r = t.drop(d, s.x, s.y); break;
        }
        for (const auto& ev : r) out.push_back(show(ev));
    }
    return out;
}

// Each case lists signals in the order GTK and the view send them, with the reports the window
// must get. For "dropped before the list came" the drop at 8,9 arrives with no paths, so the enter
// and the drop both wait for the list and both carry the drop's position.
TEST(DropTracker, ReportsOnlyWhatHappened) {
    Step text_only = motion(5, 5);
    text_only.files = false;
    Step own = motion(5, 5);
    own.ours = true;
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::vector<std::string> reports;
    } cases[] = {
        {"a drop: enter once the list came, over, then the drop after GTK's leave",
         {motion(10, 20), list({"/a", "/b c"}), motion(11, 21), motion(12, 22), leave(), drop(12, 22), settle()},
         {"enter /a /b c @10,20", "over @11,21", "over @12,22", "drop /a /b c @12,22"}},
        {"a pass-over: the list comes at once, but only a leave follows",
         {motion(10, 20), list({"/a"}), motion(30, 20), leave(), settle()},
         {"enter /a @10,20", "over @30,20", "leave"}},
        {"motions before the list wait for it", {motion(1, 1), motion(2, 2), list({"/a"}), motion(3, 3)},
         {"enter /a @2,2", "over @3,3"}},
        {"a drag that comes back before the leave settles goes on",
         {motion(1, 1), list({"/a"}), leave(), motion(4, 4), settle(), leave(), drop(5, 5), settle()},
         {"enter /a @1,1", "over @4,4", "drop /a @5,5"}},
        {"a drag that comes back after leaving enters again",
         {motion(1, 1), list({"/a"}), leave(), settle(), motion(6, 6), list({"/a"}), leave(), drop(7, 7), settle()},
         {"enter /a @1,1", "leave", "enter /a @6,6", "drop /a @7,7"}},
        {"a list asked again for the same drag is not a second enter",
         {motion(1, 1), list({"/a"}), list({"/a"}), motion(2, 2)}, {"enter /a @1,1", "over @2,2"}},
        {"dropped before the list came: reported when it comes",
         {motion(1, 1), leave(), drop(8, 9), settle(), list({"/a"})}, {"enter /a @8,9", "drop /a @8,9"}},
        {"a list without local files is no file drag",
         {motion(1, 1), list({}), motion(2, 2), leave(), drop(3, 3), settle()}, {}},
        {"a drag without a file list", {text_only, leave(), drop(5, 5), settle()}, {}},
        {"a drag this program started", {own, list({"/x/drag/morvek-7.txt"}), leave(), drop(5, 5), settle()}, {}},
        {"a new drag ends what was left of the last one",
         {motion(1, 1), list({"/a"}), leave(), motion(2, 2, 2), settle(), list({"/b"}, 2), leave(2), drop(3, 3, 2), settle()},
         {"enter /a @1,1", "leave", "enter /b @2,2", "drop /b @3,3"}},
        {"a leave of a drag not followed is ignored", {motion(1, 1), list({"/a"}), leave(2), settle(), motion(2, 2)},
         {"enter /a @1,1", "over @2,2"}},
    };
    // The case name is printed on failure, so one mismatch points at its sequence.
    for (const Case& c : cases) EXPECT_EQ(run(c.steps), c.reports) << c.name;
}

}  // namespace
}  // namespace dz
