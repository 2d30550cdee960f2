// Settings sync over an in-process settings service, with upload threads on
// a virtual clock: when uploads happen and what they carry, what a pull
// does with each reply, the first-sync choice, and that a change made while
// an upload is on its way is never taken as uploaded.

#include "sync_fixture.h"

#include "account/apply_remote_settings.h"

#include <gtest/gtest.h>

namespace dz {
namespace {

using test::SyncWorld;

// Drives settings sync through SyncWorld, whose virtual clock runs the upload threads and whose
// in-process service records requests, takes scripted replies and can hold a read or an upload
// until released. Setter commands on the world mark the account dirty and start a delayed upload;
// push_settings, pull_settings and the account commands are judged by what reached the service,
// the saved account file (dirty, synced_version, last_sync and the two sync flags), the live
// record and the account events. keys_of lists an object's member names in iteration order, for
// checking the shape and key order of an upload body.
std::vector<std::string> keys_of(const Json& o) {
    std::vector<std::string> out;
    for (auto it = o.begin(); it != o.end(); ++it) out.push_back(it.key());
    return out;
}

// Each change starts its own timer thread and only the last one uploads: changes at 0 and 1000 ms
// give one upload at 3000, with nothing at 2000, the first change's deadline. The body holds only
// settings, carrying every field but start_with_windows in sorted order; a successful upload
// clears dirty, stores the version from the reply, records the sync time, saves account.json and
// announces it.
TEST(SettingsSyncUpload, ABurstOfChangesUploadsOnceTwoSecondsAfterItsLast) {
    SyncWorld s;
    ASSERT_TRUE(s.flag("pill_weather", true).ok);
    EXPECT_TRUE(s.account().dirty);
    s.clock.advance_to(1000);
    ASSERT_TRUE(s.number("clip_limit", 300).ok);

    for (int64_t t : {2000, 2999}) {
        s.clock.advance_to(t);
        EXPECT_TRUE(s.service->uploads().empty()) << "nothing may go up at " << t << " ms";
    }
    s.clock.advance_to(3000);
    // Running on to 60000 lets every pending timer fire, so a single upload shows the first thread
    // did not upload as well.
    s.clock.advance_to(60000);
    auto ups = s.service->uploads();
    ASSERT_EQ(ups.size(), 1u);
    EXPECT_EQ(ups[0].at_ms, 3000) << "2 s after the second change";
    EXPECT_EQ(s.clock.started(), 2) << "one thread per change";

    const Json& body = ups[0].body;
    ASSERT_TRUE(body.is_object());
    EXPECT_EQ(keys_of(body), std::vector<std::string>{"settings"});
    const Json& up = body["settings"];
    std::vector<std::string> want;
    for (const auto& f : settings_fields())
        if (f.key != "start_with_windows") want.emplace_back(f.key);
    std::sort(want.begin(), want.end());
    EXPECT_EQ(keys_of(up), want) << "64 keys in ascending order";
    EXPECT_EQ(up["pill_weather"], true) << "both changes of the burst";
    EXPECT_EQ(up["clip_limit"], 300);

    const AccountFile a = s.account();
    EXPECT_FALSE(a.dirty);
    EXPECT_EQ(a.synced_version, 1);
    EXPECT_EQ(a.last_sync, "2026-12-14T10:00:01Z");
    EXPECT_EQ(read_account_file(test::read_file(s.w.data / "account.json")), a) << "saved";
    auto events = s.w.account_events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().payload["sync"]["last_sync"], "2026-12-14T10:00:01Z");
}

// With sync off, a pending choice or no token, a change starts no thread and sends nothing, and
// dirty keeps its value; the account file is removed first, so its return shows the change still
// saved the account.
TEST(SettingsSyncUpload, AChangeWithoutTheUploadConditionStartsNothingButSavesTheAccount) {
    struct Case {
        const char* name;
        bool sync_enabled, pending_choice, token, dirty;
    };
    const Case cases[] = {
        {"sync off", false, false, true, false},
        {"sync off, dirty kept", false, false, true, true},
        {"choice pending", false, true, true, false},
        {"pending while the flag is on", true, true, true, false},
        {"no session token", true, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AccountData d = SyncWorld::sync_on(c.dirty);
        d.file.sync_enabled = c.sync_enabled;
        d.file.pending_choice = c.pending_choice;
        if (!c.token) d.token.reset();
        SyncWorld s(d);
        std::filesystem::remove(s.w.data / "account.json");
        ASSERT_TRUE(s.flag("quick_dock", true).ok);
        s.clock.advance_to(10000);
        EXPECT_EQ(s.clock.started(), 0);
        EXPECT_TRUE(s.service->requests.empty());
        EXPECT_EQ(s.account().dirty, c.dirty);
        EXPECT_TRUE(std::filesystem::exists(s.w.data / "account.json"));
    }
}

// The upload takes its copy of the record when it leaves, so a change made while it is held is not
// in it; the reply's version is stored but dirty stays set. That second change's own timer,
// started at 2000, uploads at 4000.
TEST(SettingsSyncUpload, AChangeDuringAnUploadIsUploadedNextAndStaysDirtyUntilItIs) {
    SyncWorld s;
    ASSERT_TRUE(s.flag("pill_weather", true).ok);
    s.service->hold_next_upload();
    // The upload leaves at 2 s and waits at the service.
    {
        // advance_to runs on another thread because it blocks while the service holds the upload;
        // the main thread waits until the upload is held before changing a flag.
        std::thread mover([&] { s.clock.advance_to(2000); });
        s.service->wait_holding();
        ASSERT_TRUE(s.flag("quick_dock", true).ok);  // meanwhile
        s.service->release();
        mover.join();
    }
    s.clock.settle();
    auto ups = s.service->uploads();
    ASSERT_EQ(ups.size(), 1u);
    EXPECT_EQ(ups[0].body["settings"]["quick_dock"], false) << "copied before the second change";
    AccountFile a = s.account();
    EXPECT_EQ(a.synced_version, 1) << "the reply is stored";
    EXPECT_TRUE(a.dirty) << "but the second change is not uploaded yet";

    // Its own upload fails: still dirty, and the next pull uploads it.
    s.service->script(500, R"({"error":{"code":"boom","message":"Falhou."}})");
    s.clock.advance_to(4000);
    ups = s.service->uploads();
    ASSERT_EQ(ups.size(), 2u);
    EXPECT_EQ(ups[1].at_ms, 4000);
    EXPECT_EQ(ups[1].body["settings"]["quick_dock"], true);
    EXPECT_TRUE(s.account().dirty);
    EXPECT_EQ(s.account().synced_version, 1);

    ASSERT_TRUE(s.w.invoke("account_sync_now").ok);
    ups = s.service->uploads();
    ASSERT_EQ(ups.size(), 3u);
    EXPECT_EQ(ups[2].body["settings"]["quick_dock"], true);
    EXPECT_FALSE(s.account().dirty);
    EXPECT_EQ(s.account().synced_version, 2);
}

// A push with no change made while it was on its way clears a dirty flag that was already set.
TEST(SettingsSyncUpload, AnUploadWithNothingNewInFlightClearsDirty) {
    SyncWorld s(SyncWorld::sync_on(true));
    ASSERT_TRUE(push_settings(s.w.app).ok());
    EXPECT_FALSE(s.account().dirty);
}

// The version is taken only as a JSON integer that fits in int64_t; a value one past INT64_MAX,
// 3.0, 3e0, a string, a missing member or a non-object all give 0. updated_at is taken only when
// it is a string.
TEST(SettingsSyncReplies, VersionAndDateAreReadStrictly) {
    struct Case {
        const char* reply;
        int64_t version;
        std::optional<std::string> updated_at;
    };
    const Case cases[] = {
        {R"({"version":7,"updated_at":"ontem"})", 7, "ontem"},
        {R"({"version":-4})", -4, std::nullopt},
        {R"({"version":9223372036854775807})", INT64_MAX, std::nullopt},
        {R"({"version":9223372036854775808})", 0, std::nullopt},
        {R"({"version":3.0,"updated_at":5})", 0, std::nullopt},
        {R"({"version":3e0})", 0, std::nullopt},
        {R"({"version":"3","updated_at":null})", 0, std::nullopt},
        {R"({})", 0, std::nullopt},
        {R"([{"version":3}])", 0, std::nullopt},
        {R"(null)", 0, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        Json v = *parse_strict(c.reply).value;
        EXPECT_EQ(settings_version_of(v), c.version);
        EXPECT_EQ(settings_updated_at_of(v), c.updated_at);
    }
}

// The local record is uploaded when dirty or when the account's version is 0, missing or
// unreadable; an equal version only refreshes last_sync from updated_at, clearing it when there is
// none; any other version, negative included, applies the account's settings and stores that
// version. A new version without settings fails with kInvalidAccountSettings, leaves the account
// file as it was and sends no event. The live theme starts dark, so light shows an apply.
TEST(SettingsSyncPull, EachReplyLeadsToAnUploadARefreshOrAnApply) {
    enum class Does { Upload, Refresh, Apply, Fail };
    struct Case {
        const char* name;
        int64_t synced_version;
        bool dirty;
        std::string reply;
        Does does;
        int64_t version_after;
        std::optional<std::string> last_sync_after;
    };
    const std::string light = R"("settings":{"theme":"light"})";
    const Case cases[] = {
        {"version 0", 7, false, R"({"version":0,"settings":{"theme":"light"}})", Does::Upload, 1, "2026-12-14T10:00:01Z"},
        {"no version", 7, false, R"({"settings":{"theme":"light"}})", Does::Upload, 1, "2026-12-14T10:00:01Z"},
        {"version 3.0", 7, false, R"({"version":3.0,)" + light + "}", Does::Upload, 1, "2026-12-14T10:00:01Z"},
        {"not an object", 7, false, R"([1,2])", Does::Upload, 1, "2026-12-14T10:00:01Z"},
        {"dirty beats a newer version", 7, true, R"({"version":9,)" + light + "}", Does::Upload, 1,
         "2026-12-14T10:00:01Z"},
        {"same version", 7, false, R"({"version":7,"updated_at":"hoje",)" + light + "}", Does::Refresh, 7, "hoje"},
        {"same version, no date", 7, false, R"({"version":7,)" + light + "}", Does::Refresh, 7, std::nullopt},
        {"another version", 7, false, R"({"version":8,"updated_at":"agora",)" + light + "}", Does::Apply, 8, "agora"},
        {"a negative version", 7, false, R"({"version":-2,"updated_at":"agora",)" + light + "}", Does::Apply, -2,
         "agora"},
        {"another version without settings", 7, false, R"({"version":8})", Does::Fail, 7, "antes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AccountData d = SyncWorld::sync_on(c.dirty, c.synced_version);
        d.file.last_sync = "antes";
        SyncWorld s(d);
        s.service->script(200, c.reply);
        ApiResult r = pull_settings(s.w.app);
        EXPECT_EQ(r.ok(), c.does != Does::Fail);
        if (c.does == Does::Fail) {
            EXPECT_EQ(r.error().message, kInvalidAccountSettings);
        }
        EXPECT_EQ(s.service->uploads().size(), c.does == Does::Upload ? 1u : 0u);
        EXPECT_EQ(s.live().theme, c.does == Does::Apply ? "light" : "dark");
        const AccountFile a = s.account();
        EXPECT_EQ(a.synced_version, c.version_after);
        EXPECT_EQ(a.last_sync, c.last_sync_after);
        EXPECT_EQ(a.dirty, c.does == Does::Fail ? c.dirty : false);
        EXPECT_EQ(s.w.account_events().empty(), c.does == Does::Fail);
    }
}

// The read is held while a flag changes; the pull must then keep the local change, upload the
// local record instead, and store the version that upload returns, 6 after the account's 5.
TEST(SettingsSyncPull, AChangeMadeWhileThePullReadsWinsOverTheAccountsCopy) {
    SyncWorld s(SyncWorld::sync_on(false, 1));
    s.service->version = 5;
    s.service->settings = {{"theme", "light"}, {"quick_dock", false}};
    s.service->hold_next_read();
    std::thread puller([&] {
        auto r = s.w.invoke("account_sync_now");
        EXPECT_TRUE(r.ok) << r.value.dump();
    });
    s.service->wait_holding();
    ASSERT_TRUE(s.flag("quick_dock", true).ok);  // while the reading is on its way
    s.service->release();
    puller.join();

    EXPECT_NE(s.live().theme, "light") << "the account's copy is not applied over the change";
    EXPECT_TRUE(s.live().quick_dock);
    auto ups = s.service->uploads();
    ASSERT_EQ(ups.size(), 1u) << "the pull uploads the local record instead";
    EXPECT_EQ(ups[0].body["settings"]["quick_dock"], true);
    EXPECT_EQ(s.account().synced_version, 6);
}

// A failed pull reports the service's error code and leaves dirty and synced_version untouched.
TEST(SettingsSyncPull, AFailedRequestChangesNothing) {
    SyncWorld s(SyncWorld::sync_on(true, 3));
    s.service->script(500, R"({"error":{"code":"boom","message":"Falhou."}})");
    ApiResult r = pull_settings(s.w.app);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().code, "boom");
    EXPECT_TRUE(s.service->uploads().empty());
    EXPECT_TRUE(s.account().dirty);
    EXPECT_EQ(s.account().synced_version, 3);
}

// ---- the commands -----------------------------------------------------------

struct Flags {
    // Pairs the two account flags so one expectation compares both; the stream operator lets gtest
    // print them on failure.
    bool sync_enabled, pending_choice;
    bool operator==(const Flags&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Flags& f) {
    return o << "{sync " << f.sync_enabled << ", pending " << f.pending_choice << "}";
}

// Turning sync on first reads the account: at version 0 it turns on and uploads, with settings
// there it sets a pending choice and stays off. Turning it off clears enabled but leaves a pending
// choice. Every case answers with the flags and sends an account event.
TEST(SettingsSyncCommands, SwitchingSyncOnAndOff) {
    struct Case {
        const char* name;
        Flags before;
        bool enabled;
        int64_t account_version;
        Flags after;
        size_t uploads;
    };
    const Case cases[] = {
        {"on, the account holds none: on and uploaded", {false, false}, true, 0, {true, false}, 1},
        {"on, the account holds settings: the choice", {false, false}, true, 5, {false, true}, 0},
        {"off", {true, false}, false, 5, {false, false}, 0},
        {"off keeps a pending choice", {false, true}, false, 5, {false, true}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AccountData d = SyncWorld::sync_on();
        d.file.sync_enabled = c.before.sync_enabled;
        d.file.pending_choice = c.before.pending_choice;
        SyncWorld s(d);
        s.service->version = c.account_version;
        auto r = s.w.invoke("account_set_sync", {{"enabled", c.enabled}});
        ASSERT_TRUE(r.ok) << r.value.dump();
        const AccountFile a = s.account();
        EXPECT_EQ((Flags{a.sync_enabled, a.pending_choice}), c.after);
        EXPECT_EQ(r.value["sync"]["enabled"], c.after.sync_enabled);
        EXPECT_EQ(r.value["sync"]["pending_choice"], c.after.pending_choice);
        EXPECT_EQ(s.service->uploads().size(), c.uploads);
        EXPECT_FALSE(s.w.account_events().empty());
    }
}

// The first reply says the account is empty, so sync is turned on before the upload, which then
// fails with the service's code and leaves sync on. In the second world the read itself fails, and
// neither flag changes.
TEST(SettingsSyncCommands, AFailedUploadLeavesSyncOnAndAFailedReadChangesNothing) {
    SyncWorld s(SyncWorld::signed_in_sync_off());
    s.service->script(200, R"({"version":0})");
    s.service->script(503, R"({"error":{"code":"down","message":"Fora do ar."}})");
    auto r = s.w.invoke("account_set_sync", {{"enabled", true}});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.value["code"], "down");
    EXPECT_TRUE(s.account().sync_enabled);

    SyncWorld t(SyncWorld::signed_in_sync_off());
    t.service->script(500, "");
    r = t.w.invoke("account_set_sync", {{"enabled", true}});
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(t.account().sync_enabled);
    EXPECT_FALSE(t.account().pending_choice);
}

// download applies the account's copy when its version is above 0 and uploads otherwise; upload
// always uploads, storing 5 after the account's 4; skip turns sync off and clears the choice.
// Choices match exactly, so Download and the empty string are refused. A failed request leaves the
// choice pending, and uploads counts the attempt.
TEST(SettingsSyncCommands, TheFirstSyncChoiceEitherWay) {
    struct Case {
        const char* name;
        const char* choice;
        Flags before;
        int64_t account_version;
        std::optional<long> fail_status;  // the first request fails
        bool ok;
        Flags after;
        size_t uploads;  // attempted
        const char* theme_after;
        int64_t synced_after;
    };
    const Case cases[] = {
        {"download applies the account's copy", "download", {false, true}, 4, {}, true, {true, false}, 0, "light", 4},
        {"download with nothing there uploads", "download", {false, true}, 0, {}, true, {true, false}, 1, "dark", 1},
        {"download that cannot read stays pending", "download", {false, true}, 4, 500, false, {false, true}, 0,
         "dark", 0},
        {"upload", "upload", {false, true}, 4, {}, true, {true, false}, 1, "dark", 5},
        {"upload with nothing pending turns sync on", "upload", {false, false}, 4, {}, true, {true, false}, 1, "dark",
         5},
        {"upload that fails stays pending", "upload", {false, true}, 4, 500, false, {false, true}, 1, "dark", 0},
        {"skip", "skip", {false, true}, 4, {}, true, {false, false}, 0, "dark", 0},
        {"skip while on turns it off", "skip", {true, false}, 4, {}, true, {false, false}, 0, "dark", 0},
        {"a capital D", "Download", {false, true}, 4, {}, false, {false, true}, 0, "dark", 0},
        {"empty", "", {false, true}, 4, {}, false, {false, true}, 0, "dark", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AccountData d = SyncWorld::sync_on();
        d.file.sync_enabled = c.before.sync_enabled;
        d.file.pending_choice = c.before.pending_choice;
        SyncWorld s(d);
        s.service->version = c.account_version;
        s.service->settings = {{"theme", "light"}};
        if (c.fail_status) s.service->script(*c.fail_status, "");
        auto r = s.w.invoke("account_sync_choice", {{"choice", c.choice}});
        EXPECT_EQ(r.ok, c.ok) << r.value.dump();
        if (r.ok) {
            EXPECT_EQ(r.value["sync"]["enabled"], c.after.sync_enabled);
        }
        const AccountFile a = s.account();
        EXPECT_EQ((Flags{a.sync_enabled, a.pending_choice}), c.after);
        EXPECT_EQ(s.service->uploads().size(), c.uploads);
        EXPECT_EQ(s.live().theme, c.theme_after);
        EXPECT_EQ(a.synced_version, c.synced_after);
    }
}

// An unknown choice is refused before any request with a structured local error, while an argument
// of the wrong type is refused with plain text.
TEST(SettingsSyncCommands, AnUnknownChoiceIsTheLocalErrorAndSendsNothing) {
    SyncWorld s(SyncWorld::signed_in_sync_off());
    auto r = s.w.invoke("account_sync_choice", {{"choice", "baixar"}});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.value.dump(), R"({"code":"local","field":null,"message":"Opção inválida."})");
    EXPECT_TRUE(s.service->requests.empty());
    EXPECT_TRUE(s.w.account_events().empty());

    auto bad = s.w.invoke("account_sync_choice", {{"choice", 1}});
    EXPECT_FALSE(bad.ok);
    EXPECT_TRUE(bad.value.is_string()) << "a bad argument is the plain text";
    bad = s.w.invoke("account_set_sync", {{"enabled", "yes"}});
    EXPECT_FALSE(bad.ok);
    EXPECT_TRUE(bad.value.is_string());
}

// A manual sync pulls even with sync off, applying the account's copy and version without turning
// sync on; signed out, it fails with the unauthorized code.
TEST(SettingsSyncCommands, SyncNowPullsWhetherOrNotSyncIsOn) {
    SyncWorld s(SyncWorld::signed_in_sync_off());
    s.service->version = 6;
    s.service->settings = {{"clip_limit", 50}};
    auto r = s.w.invoke("account_sync_now");
    ASSERT_TRUE(r.ok) << r.value.dump();
    EXPECT_EQ(s.live().clip_limit, 50u);
    EXPECT_EQ(s.account().synced_version, 6);
    EXPECT_FALSE(s.account().sync_enabled);

    SyncWorld signed_out(AccountData{});
    r = signed_out.w.invoke("account_sync_now");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.value["code"], "unauthorized");
}

}  // namespace
}  // namespace dz
