// The window-event handler's drag branch: each drag report over the morvek
// becomes one morvek_files_drag, other windows' drags nothing.

#include "app/window_events.h"
#include "fake_shell.h"

#include <gtest/gtest.h>

namespace dz {
namespace {

// The handler returns false for each drag report, and each report sent to "main" yields exactly
// one shell event. The events list is cleared before each case, so only that report's event is
// checked.
TEST(WindowEvents, DragReportsOverTheMorvekBecomeFilesDragEvents) {
    test::FakeShell shell;
    StateRegistry states;
    App app{shell, states};
    using K = WindowEvent::Kind;
    struct Case {
        K kind;
        std::vector<std::string> paths;
        std::string payload;
    };
    // In the enter case, the path with byte 0xff is left out of the payload and the newline is
    // JSON-escaped. The over case drops its given paths. The leave case sends a null position.
    const Case cases[] = {
        {K::DragEnter, {"/a/b c.txt", "/a/x\xff.txt", "/a/duas\nlinhas"}, R"({"paths":["/a/b c.txt","/a/duas\nlinhas"],"phase":"enter","position":{"x":412.0,"y":7.0}})"},
        {K::DragOver, {"/ignored"}, R"({"paths":[],"phase":"over","position":{"x":412.0,"y":7.0}})"},
        {K::DragDrop, {"/a/b c.txt"}, R"({"paths":["/a/b c.txt"],"phase":"drop","position":{"x":412.0,"y":7.0}})"},
        {K::DragLeave, {}, R"({"paths":[],"phase":"leave","position":null})"},
    };
    for (const auto& c : cases) {
        shell.events.clear();
        EXPECT_FALSE(handle_window_event(app, "main", WindowEvent{c.kind, c.paths, 412, 7}));
        ASSERT_EQ(shell.events.size(), 1u);
        EXPECT_EQ(shell.events[0].event, "morvek_files_drag");
        EXPECT_EQ(shell.events[0].payload.dump(), c.payload);
    }
    shell.events.clear();
    // A drop on window "side" sends no event at all.
    EXPECT_FALSE(handle_window_event(app, "side", WindowEvent{K::DragDrop, {"/a"}, 1, 1}));
    EXPECT_TRUE(shell.events.empty());
}

}  // namespace
}  // namespace dz
