// Settings sync over real HTTPS against the test account service: one
// machine signs in and uploads a change, a second machine of the same user
// signs in, is offered the choice and downloads it; a failing or slow
// service leaves the change to be uploaded later.

#include "account/sign_in.h"
#include "account_server.h"
#include "platform/linux/curl_https_client.h"
#include "sync_fixture.h"

#include <gtest/gtest.h>

namespace dz {
namespace {

using test::AccountServer;
using test::SyncWorld;

// A machine of its own: its own data folder and device id.
std::unique_ptr<SyncWorld> machine(AccountServer& server, const char* device_id = "0f0e0d0c-0b0a-4908-8706-0504030201aa") {
    AccountData d;
    d.file.device_id = device_id;
    return std::make_unique<SyncWorld>(d, Settings{}, std::make_shared<CurlHttpsClient>(server.ca), server.base);
}

Json login_args() { return {{"email", "ana@example.com"}, {"password", "senha-secreta-1"}}; }

TEST(SettingsSyncService, AChangeOnOneMachineReachesTheNext) {
    AccountServer server;
    server.add_user("ana@example.com", "senha-secreta-1");

    auto a = machine(server);
    auto in = a->w.invoke("account_login", login_args());
    ASSERT_TRUE(in.ok) << in.value.dump();
    EXPECT_EQ(in.value["sync"]["enabled"], true);
    // The first pull found nothing there and uploaded this machine's record.
    EXPECT_EQ(server.control({{"op", "settings_get"}, {"email", "ana@example.com"}})["version"], 1);
    EXPECT_FALSE(a->account().dirty);

    ASSERT_TRUE(a->w.invoke("set_text_setting", {{"key", "theme"}, {"value", "light"}}).ok);
    a->clock.advance_to(2000);
    const Json stored = server.control({{"op", "settings_get"}, {"email", "ana@example.com"}});
    EXPECT_EQ(stored["version"], 2);
    EXPECT_EQ(stored["settings"]["theme"], "light");
    EXPECT_FALSE(stored["settings"].contains("start_with_windows"));
    EXPECT_EQ(a->account().synced_version, 2);
    EXPECT_EQ(a->account().last_sync, stored["updated_at"].get<std::string>());

    auto b = machine(server, "0f0e0d0c-0b0a-4908-8706-0504030201bb");
    in = b->w.invoke("account_login", login_args());
    ASSERT_TRUE(in.ok) << in.value.dump();
    EXPECT_EQ(in.value["sync"]["pending_choice"], true) << "a new device of an account with settings chooses";
    EXPECT_EQ(b->live().theme, "dark");
    auto chosen = b->w.invoke("account_sync_choice", {{"choice", "download"}});
    ASSERT_TRUE(chosen.ok) << chosen.value.dump();
    EXPECT_EQ(b->live().theme, "light");
    EXPECT_EQ(load_settings(b->w.data / "settings.json").theme, "light");
    EXPECT_EQ(b->account().synced_version, 2);
    EXPECT_TRUE(b->account().sync_enabled);

    // Every upload carried the whole record but start_with_windows.
    const Json puts = server.control({{"op", "settings_puts"}, {"email", "ana@example.com"}})["puts"];
    ASSERT_EQ(puts.size(), 2u);
    for (const auto& p : puts) EXPECT_EQ(p["body"]["settings"].size(), 64u);
}

TEST(SettingsSyncService, AFailedOrSlowUploadLeavesTheChangeForTheNextOne) {
    AccountServer server;
    server.add_user("ana@example.com", "senha-secreta-1");
    auto a = machine(server);
    ASSERT_TRUE(a->w.invoke("account_login", login_args()).ok);

    server.control({{"op", "script"},
                    {"path", "/v1/settings"},
                    {"method", "PUT"},
                    {"reply", {{"status", 500}, {"json", {{"error", {{"code", "boom"}, {"message", "Falhou."}}}}}}}});
    ASSERT_TRUE(a->flag("quick_dock", true).ok);
    a->clock.advance_to(2000);
    EXPECT_TRUE(a->account().dirty);
    EXPECT_EQ(server.control({{"op", "settings_get"}, {"email", "ana@example.com"}})["version"], 1);

    // The next upload is slow; a change lands while it is on its way.
    server.control({{"op", "settings_hold"}, {"name", "slow"}, {"method", "PUT"}});
    std::thread pull([&] { EXPECT_TRUE(a->w.invoke("account_sync_now").ok); });
    server.wait_held("slow");  // the pull's upload waits at the service
    ASSERT_TRUE(a->flag("pill_weather", true).ok);
    server.release("slow");
    pull.join();
    Json stored = server.control({{"op", "settings_get"}, {"email", "ana@example.com"}});
    EXPECT_EQ(stored["settings"]["quick_dock"], true) << "the failed change went up with the pull";
    EXPECT_EQ(stored["settings"]["pill_weather"], false) << "copied before the change";
    EXPECT_TRUE(a->account().dirty) << "the change made meanwhile still waits for its own upload";

    a->clock.advance_to(10000);
    stored = server.control({{"op", "settings_get"}, {"email", "ana@example.com"}});
    EXPECT_EQ(stored["settings"]["pill_weather"], true);
    EXPECT_FALSE(a->account().dirty);
}

}  // namespace
}  // namespace dz
