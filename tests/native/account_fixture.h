/*
 * AccountWorld's members are built in declaration order: the temporary folder exists before the
 * data path and key store point into it, and the shell and registry exist before App binds to
 * them. The constructor then saves the given account to disk and registers AccountState, an
 * AccountApi around the test's client, and AccountHooks that count settings pulls. Last, it fills
 * the command table. Tests run commands through invoke, then read results back with now,
 * account_events and the files under data.
 */
#pragma once
// An account in a throw-away data folder behind a recording shell, with the
// account client pointed at a client of the test's choosing, and the
// account commands to call as a page would.

#include "account/account_api.h"
#include "account/account_commands.h"
#include "account/account_hooks.h"
#include "account/account_state.h"
#include "core/dispatcher.h"
#include "data_folder_fixture.h"
#include "fake_shell.h"
#include "platform/file_secret_key_store.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace dz::test {

inline const UserInfo kAnaUser{"user-ana", "Ana", "Lima", "ana@example.com"};
// Exactly 32 bytes; the session tests show this length accepted from a sign-in reply and a 31-byte
// prefix refused. The static_assert keeps the literal at that length.
inline const std::string kToken32 = "tok-0123456789abcdef0123456789ab";  // 32 bytes
static_assert(sizeof("tok-0123456789abcdef0123456789ab") - 1 == 32);

struct AccountWorld {
    TempFolder tmp;
    std::filesystem::path data = tmp.path() / "DEVODUZOR";
    FileSecretKeyStore keys{tmp.path() / "config" / "session.key"};
    StateRegistry states;
    FakeShell shell;
    App app{shell, states};
    CommandTable table;
    // How often the pull_settings hook ran; tests compare it with whether a settings pull was
    // expected.
    std::atomic<int> pulls{0};

    explicit AccountWorld(std::shared_ptr<HttpsClient> client, AccountData d = {}, std::string base = "https://api.test") {
        // An empty device id is replaced with a fixed one, so tests can expect that id in request
        // bodies and after sign-out.
        if (d.file.device_id.empty()) d.file.device_id = "0f0e0d0c-0b0a-4908-8706-050403020100";
        AccountStorage storage{data, &keys};
        // The account is written before the state is registered, so the account file already
        // exists when a test reads it to compare later.
        save_account(storage, d);
        states.manage<AccountState>(std::make_unique<AccountState>(storage, std::move(d)));
        auto api = std::make_unique<AccountApi>();
        api->base = std::move(base);
        api->client = std::move(client);
        states.manage(std::move(api));
        auto hooks = std::make_unique<AccountHooks>();
        // Captures this, which is sound only because the world owns the registry that holds the
        // hooks.
        hooks->pull_settings = [this](App&) { ++pulls; };
        states.manage(std::move(hooks));
        register_account_commands(table);
    }

    static AccountData signed_in(std::string token = kToken32, UserInfo user = kAnaUser) {
        AccountData d;
        d.file.user = std::move(user);
        d.token = std::move(token);
        return d;
    }

    AccountData now() {
        // Returns a copy taken inside the state's with accessor, so later commands do not change
        // it.
        return states.get<AccountState>().with([](AccountData& d) { return d; });
    }

    struct Reply {
        bool answered = false;
        bool ok = false;
        Json value;
    };
    // Runs the command synchronously through handle_invoke. If the callback did not run before
    // handle_invoke returned, answered stays false and the expectation fails with the command
    // name.
    Reply invoke(const std::string& command, Json args = Json::object()) {
        Reply r;
        handle_invoke(table, app, Invocation{command, std::move(args), false, "settings", [&](bool ok, const Json& v) {
                                                 r.answered = true;
                                                 r.ok = ok;
                                                 r.value = v;
                                             }});
        EXPECT_TRUE(r.answered) << command;
        return r;
    }

    std::vector<FakeShell::Emitted> account_events() const { return shell.events_named("account_changed"); }
};

}  // namespace dz::test
