// Events queued for a page that has not committed are bounded.

#include "shell/pending_events.h"

#include <gtest/gtest.h>

namespace dz {
namespace {

TEST(PendingEvents, KeepsEveryEventUpToTheCapInOrder) {
    PendingEvents q("main");
    for (size_t i = 0; i < PendingEvents::kCap; ++i) q.push("e" + std::to_string(i), "null");
    EXPECT_EQ(q.dropped(), 0u);
    auto all = q.take();
    ASSERT_EQ(all.size(), PendingEvents::kCap);
    EXPECT_EQ(all.front().first, "e0");
    EXPECT_EQ(all.back().first, "e" + std::to_string(PendingEvents::kCap - 1));
    EXPECT_EQ(q.size(), 0u);
}

TEST(PendingEvents, APageThatNeverCommitsKeepsOnlyTheNewest) {
    PendingEvents q("side");
    const size_t sent = PendingEvents::kCap * 50;
    for (size_t i = 0; i < sent; ++i) q.push("tick", std::to_string(i));
    EXPECT_EQ(q.size(), PendingEvents::kCap);
    EXPECT_EQ(q.dropped(), sent - PendingEvents::kCap);
    auto all = q.take();
    EXPECT_EQ(all.front().second, std::to_string(sent - PendingEvents::kCap));
    EXPECT_EQ(all.back().second, std::to_string(sent - 1));
}

}  // namespace
}  // namespace dz
