// The start-up check, the pending update, the one notification per run and
// the update commands, over a feed served by a fake transfer.

#include "app/startup_update_check.h"
#include "app/update_window_commands.h"
#include "core/dispatcher.h"
#include "core/language.h"
#include "fake_shell.h"
#include "platform/fake/fake_notifier.h"
#include "updates/pending_update.h"
#include "updates/update_commands.h"
#include "updates/update_notice.h"
#include "updates/update_services.h"

#include <gtest/gtest.h>

namespace dz {
namespace {

// An offer: its version 1.4.0 is above the app_version 1.3.5 set in SetUp, and it carries a
// linux-x86_64 entry with a url and a signature.
const std::string kOffer =
    R"({"version":"1.4.0","notes":"Novidades","platforms":{"linux-x86_64":{"url":"https://127.0.0.1/p.tar.gz","signature":"c2ln"}}})";
// Same version as the running app and no platform entries, so a check finds nothing newer to
// offer.
const std::string kNothing = R"({"version":"1.3.5","platforms":{}})";
// The JSON the held offer is expected to become: six keys in a fixed order, available true and
// storeUrl null. Tests compare it as a dumped string, so key order matters.
const std::string kOfferJson =
    R"({"channel":"exe","available":true,"currentVersion":"1.3.5","version":"1.4.0","notes":"Novidades","storeUrl":null})";

// Notes whether the offer was already kept when the update window was made.
struct OrderShell : test::FakeShell {
    // Empty until the update window is first created; then it holds whether an offer was already
    // held at that moment.
    std::optional<bool> held_at_creation;
    // Records only when "update" does not exist yet, so a later call that just finds the window
    // leaves the recorded value alone. It then defers to the fake shell, which still logs the ops.
    bool get_or_create_window(std::string_view label) override {
        if (label == "update" && !window_exists(label)) held_at_creation = held_update().has_value();
        return FakeShell::get_or_create_window(label);
    }
};

// The held update, the notification flag and the UI language outlive a single test, so SetUp and
// TearDown both reset them to an empty UpdateInfo, an unspent flag and Portuguese.
class UpdateStartup : public ::testing::Test {
protected:
    void SetUp() override {
        remember_update(UpdateInfo{});
        update_toast_shown() = false;
        set_ui_language(UiLanguage::Portuguese);
        // The registry owns the fake notifier; the raw pointer is kept only to read the
        // notifications it was asked to show.
        notifier = &static_cast<test::FakeNotifier&>(states.manage<Notifier>(std::make_unique<test::FakeNotifier>()));
        auto services = std::make_unique<UpdateServices>();
        services->app_version = "1.3.5";
        services->source.feed_url = "https://127.0.0.1/latest.json";
        // Fake transfer. Each call counts a fetch. When offline it reports a Transport failure,
        // whose error text later ends the updates_check failure message. Otherwise it answers 200
        // with the current value of feed, so a test can switch feeds between checks.
        services->get = [this](const GetRequest&) {
            ++fetches;
            HttpsOutcome out;
            if (offline) {
                out.failure = HttpsFailure::Transport;
                out.error = "Could not resolve host";
                return out;
            }
            out.reply.status = 200;
            out.reply.body = feed;
            return out;
        };
        // Counts installer starts and reports success.
        services->start_installer = [this](const InstallerCommand&) {
            ++installers;
            return Status::ok();
        };
        states.manage(std::move(services));
        // Both command sets go into one table, so invoke can reach the updates_* commands and
        // open/close_update_window alike.
        register_update_commands(table);
        register_update_window_commands(table);
    }
    void TearDown() override {
        remember_update(UpdateInfo{});
        update_toast_shown() = false;
        set_ui_language(UiLanguage::Portuguese);
    }
    // Sends a command as the "update" window would, with empty arguments. The result is read right
    // after handle_invoke returns. A command that has not replied by then leaves the starting
    // {false, "no reply"}, which shows in a failed comparison.
    std::pair<bool, Json> invoke(const std::string& name) {
        std::pair<bool, Json> out{false, Json("no reply")};
        handle_invoke(table, app, Invocation{name, Json::object(), false, "update",
                                             [&](bool ok, const Json& v) { out = {ok, v}; }});
        return out;
    }
    // The shell's ops on the update window only, in the order they happened, e.g. "create update".
    std::vector<std::string> created_or_shown() const {
        std::vector<std::string> out;
        for (const auto& op : shell.ops)
            if (op.ends_with(" update")) out.push_back(op);
        return out;
    }

    OrderShell shell;
    StateRegistry states;
    App app{shell, states};
    CommandTable table;
    test::FakeNotifier* notifier = nullptr;
    // feed and offline steer the fake transfer for the next fetch.
    std::string feed = kOffer;
    bool offline = false;
    int fetches = 0;
    int installers = 0;
};

// Value 7 is none of the three listed languages; it gets the same texts as Portuguese.
TEST(UpdateNotice, TextsFollowTheLanguage) {
    struct Case {
        UiLanguage lang;
        std::string title;
        std::string body;
    };
    const Case cases[] = {
        {UiLanguage::English, "DevoduZor update available", "Version 1.4.0 is ready to install."},
        {UiLanguage::Spanish, "Actualización de DevoduZor disponible", "La versión 1.4.0 está lista para instalar."},
        {UiLanguage::Portuguese, "Atualização do DevoduZor disponível", "A versão 1.4.0 está pronta para instalar."},
        {static_cast<UiLanguage>(7), "Atualização do DevoduZor disponível", "A versão 1.4.0 está pronta para instalar."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.lang));
        auto text = update_notice_text(c.lang, "1.4.0");
        EXPECT_EQ(text.title, c.title);
        EXPECT_EQ(text.body, c.body);
    }
}

// Spanish is set before the check, so the notification texts below must be the Spanish ones.
TEST_F(UpdateStartup, AnOfferIsRememberedNotifiedShownAndAnnounced) {
    set_ui_language(UiLanguage::Spanish);
    // The window's page asks for the offer as soon as it exists: it must be
    // stored by then.
    run_startup_update_check(app);
    // true shows the offer was held before the window was first created.
    EXPECT_EQ(shell.held_at_creation, std::optional<bool>(true));

    ASSERT_EQ(notifier->shown().size(), 1u);
    EXPECT_EQ(notifier->shown()[0].first, "Actualización de DevoduZor disponible");
    EXPECT_EQ(notifier->shown()[0].second, "La versión 1.4.0 está lista para instalar.");
    EXPECT_EQ(created_or_shown(), (std::vector<std::string>{"create update", "center update", "unminimize update",
                                                            "show update", "focus update"}));
    auto events = shell.events_named("app_update_available");
    ASSERT_EQ(events.size(), 1u);
    // The event carries an empty target rather than a window label.
    EXPECT_EQ(events[0].target, "");
    EXPECT_EQ(events[0].payload.dump(), kOfferJson);
    // updates_pending answers with the same JSON that the event carried.
    EXPECT_EQ(invoke("updates_pending"), std::make_pair(true, Json::parse(kOfferJson)));
}

TEST_F(UpdateStartup, NothingOnOfferOrNoNetworkShowsNothing) {
    // Two runs share the fixture. Only the shell's events and ops are cleared between them; the
    // counters and the notifier keep their values.
    for (bool no_network : {false, true}) {
        SCOPED_TRACE(no_network ? "offline" : "nothing newer");
        shell.events.clear();
        shell.ops.clear();
        feed = kNothing;
        offline = no_network;
        run_startup_update_check(app);
        EXPECT_TRUE(notifier->shown().empty());
        EXPECT_TRUE(shell.events.empty());
        EXPECT_TRUE(shell.windows.empty());
        // With nothing held, updates_pending still succeeds, with null.
        EXPECT_EQ(invoke("updates_pending"), std::make_pair(true, Json(nullptr)));
    }
}

TEST_F(UpdateStartup, ALaterCheckNotifiesNoMoreAndCanClearTheOffer) {
    EXPECT_EQ(invoke("updates_pending"), std::make_pair(true, Json(nullptr)));
    run_startup_update_check(app);
    shell.events.clear();
    shell.ops.clear();

    // The startup check has already notified, so this manual check only answers the page that
    // asked. The notifier count stays at 1.
    EXPECT_EQ(invoke("updates_check"), std::make_pair(true, Json::parse(kOfferJson)));
    EXPECT_EQ(notifier->shown().size(), 1u);
    // The page that asked gets the answer; no window, no event.
    EXPECT_TRUE(shell.events.empty());
    EXPECT_TRUE(shell.ops.empty());

    feed = kNothing;
    auto [ok, reply] = invoke("updates_check");
    ASSERT_TRUE(ok);
    // Once the feed offers nothing newer, the check answers available false and the held offer is
    // cleared.
    EXPECT_EQ(reply["available"], false);
    EXPECT_EQ(invoke("updates_pending"), std::make_pair(true, Json(nullptr)));

    // A failed check changes nothing.
    feed = kOffer;
    // Puts an offer back in hold, so the failed check that follows has something to keep.
    invoke("updates_check");
    offline = true;
    // A transport failure becomes a failed reply: a fixed prefix plus the transfer's own error
    // text.
    EXPECT_EQ(invoke("updates_check"),
              std::make_pair(false, Json("The update feed could not be fetched: Could not resolve host")));
    EXPECT_EQ(invoke("updates_pending"), std::make_pair(true, Json::parse(kOfferJson)));
    EXPECT_EQ(notifier->shown().size(), 1u);
}

// A manual check finds the offer first. The startup check that follows adds no second
// notification.
TEST_F(UpdateStartup, TheFirstCheckToFindAnOfferNotifies) {
    EXPECT_EQ(invoke("updates_check").first, true);
    run_startup_update_check(app);
    EXPECT_EQ(notifier->shown().size(), 1u);
    // Without a notifier the flag is still spent.
    update_toast_shown() = false;
    StateRegistry bare;
    // An App over an empty registry has no Notifier to call.
    App quiet{shell, bare};
    notify_update_available(quiet, *held_update());
    EXPECT_TRUE(update_toast_shown());
}

// With no update window, closing it adds no ops. Opening twice creates the window once but focuses
// it twice.
TEST_F(UpdateStartup, SmallCommandsAnswerAtOnce) {
    EXPECT_EQ(invoke("updates_current_version"), std::make_pair(true, Json("1.3.5")));
    EXPECT_EQ(invoke("close_update_window"), std::make_pair(true, Json(nullptr)));
    EXPECT_TRUE(shell.ops.empty());
    EXPECT_EQ(invoke("open_update_window"), std::make_pair(true, Json(nullptr)));
    EXPECT_EQ(invoke("open_update_window"), std::make_pair(true, Json(nullptr)));
    EXPECT_EQ(std::count(shell.ops.begin(), shell.ops.end(), "create update"), 1);
    EXPECT_EQ(std::count(shell.ops.begin(), shell.ops.end(), "focus update"), 2);
    EXPECT_EQ(invoke("close_update_window"), std::make_pair(true, Json(nullptr)));
    EXPECT_FALSE(shell.window_exists("update"));
}

}  // namespace
}  // namespace dz
