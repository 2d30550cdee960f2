#pragma once
// Settings sync in a throw-away data folder: the live settings with the
// setter commands wired to the sync, a signed-in account, an in-process
// settings service, and upload threads that sleep on a virtual clock.

#include "account/settings_sync.h"
#include "account/sync_commands.h"
#include "account_fixture.h"
#include "settings/settings_commands.h"
#include "settings/settings_file.h"
#include "settings/settings_hooks.h"
#include "settings/settings_state.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>
#include <thread>

namespace dz::test {

// Real threads, virtual time: a sleeper waits until the test moves the
// clock past its deadline. `settle` waits until every thread started here
// is asleep with a deadline still ahead, or has finished. Once the test is
// over every sleep returns at once, including one that a thread only
// reaches after the end: its deadline would otherwise be counted from
// wherever the clock stood and might never come.
class VirtualClock {
public:
    ~VirtualClock() {
        {
            std::lock_guard<std::mutex> lk(m_);
            over_ = true;
        }
        cv_.notify_all();
        for (auto& t : threads_) t.join();
    }

    int64_t now() {
        std::lock_guard<std::mutex> lk(m_);
        return now_;
    }

    void start_thread(std::function<void()> body) {
        std::lock_guard<std::mutex> lk(m_);
        ++running_;
        threads_.emplace_back([this, body = std::move(body)] {
            body();
            std::lock_guard<std::mutex> lk2(m_);
            --running_;
            cv_.notify_all();
        });
    }

    void sleep(std::chrono::milliseconds d) {
        std::unique_lock<std::mutex> lk(m_);
        if (over_) return;
        const int64_t until = now_ + d.count();
        auto it = deadlines_.insert(until);
        cv_.notify_all();
        cv_.wait(lk, [&] { return over_ || now_ >= until; });
        deadlines_.erase(it);
        cv_.notify_all();
    }

    // Lets every thread started so far reach its sleep, moves the clock to
    // `t` (never back) and settles again.
    void advance_to(int64_t t) {
        settle();
        {
            std::lock_guard<std::mutex> lk(m_);
            if (t > now_) now_ = t;
        }
        cv_.notify_all();
        settle();
    }

    void settle() {
        std::unique_lock<std::mutex> lk(m_);
        const bool calm = cv_.wait_for(lk, std::chrono::seconds(60), [&] {
            if (static_cast<int>(deadlines_.size()) != running_) return false;
            return deadlines_.empty() || *deadlines_.begin() > now_;
        });
        ASSERT_TRUE(calm) << "upload threads never came to rest";
    }

    int running() {
        std::lock_guard<std::mutex> lk(m_);
        return running_;
    }
    int started() {
        std::lock_guard<std::mutex> lk(m_);
        return static_cast<int>(threads_.size());
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    int64_t now_ = 0;
    bool over_ = false;
    int running_ = 0;
    std::multiset<int64_t> deadlines_;
    std::vector<std::thread> threads_;
};

// /v1/settings of one account, in process: versions count up with each
// upload; the next replies can be scripted, and the next upload held until
// released.
class FakeSettingsService : public HttpsClient {
public:
    struct Put {
        int64_t at_ms;
        Json body;
    };

    explicit FakeSettingsService(std::function<int64_t()> clock = [] { return int64_t{0}; })
        : clock_(std::move(clock)) {}

    HttpsReply send(const HttpsRequest& req, const HttpsLimits&) override {
        std::unique_lock<std::mutex> lk(m_);
        requests.push_back(req.method + " " + req.url.substr(req.url.find("/v1/")));
        if (!scripted.empty()) {
            HttpsReply r = std::move(scripted.front());
            scripted.pop_front();
            if (req.method == "PUT") puts.push_back({clock_(), parse_strict(req.body.value_or("")).value.value_or(nullptr)});
            return r;
        }
        if (req.method == "GET") {
            if (hold_next_get) {
                hold_next_get = false;
                holding = true;
                cv_.notify_all();
                cv_.wait(lk, [&] { return released; });
                holding = false;
            }
            Json out = {{"version", version}, {"settings", settings}, {"updated_at", updated_at}};
            return HttpsReply{true, 200, out.dump(), true};
        }
        Json body = parse_strict(req.body.value_or("")).value.value_or(nullptr);
        puts.push_back({clock_(), body});
        if (hold_next_put) {
            hold_next_put = false;
            holding = true;
            cv_.notify_all();
            cv_.wait(lk, [&] { return released; });
            holding = false;
        }
        ++version;
        settings = body.value("settings", Json(nullptr));
        updated_at = "2026-12-14T10:00:0" + std::to_string(version % 10) + "Z";
        Json out = {{"version", version}, {"updated_at", updated_at}};
        return HttpsReply{true, 200, out.dump(), true};
    }

    // The next request gets this reply instead.
    void script(long status, std::string body) {
        std::lock_guard<std::mutex> lk(m_);
        scripted.push_back(HttpsReply{true, status, std::move(body), true});
    }
    void hold_next_upload() {
        std::lock_guard<std::mutex> lk(m_);
        hold_next_put = true;
        released = false;
    }
    void hold_next_read() {
        std::lock_guard<std::mutex> lk(m_);
        hold_next_get = true;
        released = false;
    }
    void wait_holding() {
        std::unique_lock<std::mutex> lk(m_);
        ASSERT_TRUE(cv_.wait_for(lk, std::chrono::seconds(60), [&] { return holding; }));
    }
    void release() {
        std::lock_guard<std::mutex> lk(m_);
        released = true;
        cv_.notify_all();
    }
    // The test is over: nothing is held any more, now or later.
    void end() {
        std::lock_guard<std::mutex> lk(m_);
        hold_next_put = hold_next_get = false;
        released = true;
        cv_.notify_all();
    }

    std::vector<Put> uploads() {
        std::lock_guard<std::mutex> lk(m_);
        return puts;
    }

    int64_t version = 0;
    Json settings = nullptr;
    Json updated_at = nullptr;
    std::vector<std::string> requests;
    std::deque<HttpsReply> scripted;

private:
    std::mutex m_;
    std::condition_variable cv_;
    std::function<int64_t()> clock_;
    std::vector<Put> puts;
    bool hold_next_put = false, hold_next_get = false, holding = false, released = false;
};

struct SyncWorld {
    std::shared_ptr<FakeSettingsService> service;
    AccountWorld w;
    SettingsState* settings = nullptr;
    SettingsHooks* hooks = nullptr;
    std::vector<std::string> calls;  // the side effects, in order
    VirtualClock clock;              // last: its threads end before the rest goes

    // Against the in-process service, or against `client` at `base`.
    explicit SyncWorld(AccountData d = sync_on(false, 0), Settings initial = {}, std::shared_ptr<HttpsClient> client = nullptr,
                       std::string base = "https://api.test")
        : service(std::make_shared<FakeSettingsService>([this] { return clock.now(); })),
          w(client ? client : service, std::move(d), std::move(base)) {
        // Sign-in and the profile refresh pull for real.
        w.states.get<AccountHooks>().pull_settings = [](App& app) { (void)pull_settings(app); };
        settings = &w.states.manage(std::make_unique<SettingsState>(initial, w.data / "settings.json"));
        hooks = &w.states.manage(std::make_unique<SettingsHooks>());
        hooks->note_settings_changed = note_settings_changed;
        hooks->set_side_window_enabled = [this](App&, bool on) { calls.push_back(std::string("side ") + yes(on)); };
        hooks->post_morvek_hotkey_toggle = [this](bool on) { calls.push_back(std::string("hotkey ") + yes(on)); };
        hooks->apply_fps_shortcut = [this](const std::string& t) { calls.push_back("fps_shortcut " + t); };
        hooks->apply_spotlight_shortcut = [this](const Settings& s) {
            calls.push_back("spotlight_shortcut " + s.spotlight_shortcut);
        };
        hooks->hide_spotlight = [this](App&) { calls.push_back("hide_spotlight"); };
        hooks->stop_search_worker = [this] { calls.push_back("stop_search"); };
        hooks->spawn_spotlight_window_task = [this](App&, bool on) {
            calls.push_back(std::string("spotlight_window ") + yes(on));
        };
        hooks->refresh_tray_menu = [this](App&) { calls.push_back("tray"); };
        w.states.manage(std::make_unique<SettingsPushRuntime>(SettingsPushRuntime{
            [this](std::function<void()> body) { clock.start_thread(std::move(body)); },
            [this](std::chrono::milliseconds d) { clock.sleep(d); }}));
        register_settings_commands(w.table);
    }

    // The upload threads may still be on their way: let them through
    // before the clock joins them.
    ~SyncWorld() { service->end(); }

    static const char* yes(bool b) { return b ? "on" : "off"; }

    static AccountData sync_on(bool dirty = false, int64_t synced_version = 0) {
        AccountData d = AccountWorld::signed_in();
        d.file.sync_enabled = true;
        d.file.synced_version = synced_version;
        d.file.dirty = dirty;
        return d;
    }

    static AccountData signed_in_sync_off() {
        AccountData d = AccountWorld::signed_in();
        d.file.sync_enabled = false;
        return d;
    }

    Settings live() {
        return settings->live.with_even_poisoned([](Settings& s) { return s; });
    }
    AccountFile account() { return w.now().file; }

    AccountWorld::Reply flag(const std::string& key, bool v) {
        return w.invoke("set_setting", {{"key", key}, {"enabled", v}});
    }
    AccountWorld::Reply number(const std::string& key, uint32_t v) {
        return w.invoke("set_number_setting", {{"key", key}, {"value", v}});
    }
};

}  // namespace dz::test
