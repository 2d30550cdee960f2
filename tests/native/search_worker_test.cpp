// The file search worker's protocol, against the helper's stand-in modes:
// a worker that never gets ready, answers garbage, invalid UTF-8, crashes
// in the middle of a reply or answers another id; stale requests; ending
// the worker while a query holds it.

#include "core/dispatcher.h"
#include "fake_shell.h"
#include "settings/settings_state.h"
#include "spotlight/file_search.h"
#include "spotlight/search_commands.h"
#include "spotlight/search_worker.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <thread>

namespace dz {
namespace {

using namespace std::chrono_literals;

const std::string kHelper = std::string(DZ_BINARY_DIR) + "/devoduzor-file-index";

WorkerLaunch fake(const std::string& mode, std::chrono::milliseconds reply = 3000ms) {
    WorkerLaunch l;
    l.program = kHelper;
    l.args = {"--fake", mode};
    l.ready_timeout = 3000ms;  // a worker that never gets ready is waited for this long
    l.reply_timeout = reply;
    return l;
}

bool alive(pid_t pid) { return pid > 0 && ::kill(pid, 0) == 0; }

struct Reply {
    bool ok = false;
    Json value;
};

class SearchWorkerTest : public ::testing::Test {
protected:
    void use(WorkerLaunch launch) {
        register_search_commands(table);
        states.manage(std::make_unique<SettingsState>(Settings{}, "/nonexistent/settings.json"));
        workers = &states.manage(std::make_unique<SearchWorkers>(std::move(launch)));
    }
    Reply call(const std::string& command, Json args = Json::object()) {
        Reply r;
        Invocation inv{command, std::move(args), false, "spotlight", [&](bool ok, const Json& v) {
                           r.ok = ok;
                           r.value = v;
                       }};
        EXPECT_TRUE(dispatch_command(table, app, std::move(inv)));
        return r;
    }
    Reply files(const std::string& query, uint64_t seq) { return call("spotlight_files", {{"query", query}, {"seq", seq}}); }

    test::FakeShell shell;
    StateRegistry states;
    App app{shell, states};
    CommandTable table;
    SearchWorkers* workers = nullptr;
};

TEST_F(SearchWorkerTest, WarmStartsOneWorkerOnlyWhenItSaysReady) {
    struct Case {
        const char* mode;
        bool ready;
    };
    const Case cases[] = {
        {"echo", true},
        {"ready-bom", true},     // other text around "ready" still counts
        {"never-ready", false},  // nothing within the ready time
        {"garbage", false},      // a first line without "ready"
        {"silent-exit", false},  // the output ends first
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        SearchWorkers w(fake(c.mode));
        Status s = w.warm();
        if (c.ready) {
            ASSERT_TRUE(s) << s.message();
            pid_t pid = w.running_pid();
            EXPECT_TRUE(alive(pid));
            ASSERT_TRUE(w.warm());
            EXPECT_EQ(w.running_pid(), pid) << "a second warm-up starts no second worker";
            w.stop();
            EXPECT_EQ(w.running_pid(), 0);
        } else {
            ASSERT_FALSE(s);
            EXPECT_EQ(s.message(), kWorkerNotReady);
            EXPECT_EQ(w.running_pid(), 0) << "the process is ended and the slot stays empty";
            EXPECT_TRUE(w.slot.with([](std::unique_ptr<SearchWorker>& p) { return p == nullptr; }));
        }
    }
}

TEST_F(SearchWorkerTest, AProgramThatCannotStartGivesTheSystemsErrorAndIsTriedAgain) {
    WorkerLaunch l = fake("echo");
    l.program = "/nonexistent/devoduzor-file-index";
    SearchWorkers w(l);
    Status first = w.warm();
    ASSERT_FALSE(first);
    EXPECT_EQ(first.message(), "No such file or directory");
    EXPECT_FALSE(w.warm()) << "tried again, failing again";
    WorkerLaunch relative = fake("echo");
    relative.program = "devoduzor-file-index";  // never looked up on PATH
    EXPECT_FALSE(SearchWorkers(relative).warm());
}

TEST_F(SearchWorkerTest, QueriesAgainstEachWorkerBehaviour) {
    struct Case {
        const char* mode;
        std::optional<std::string> error;  // none: hits for the term
        bool worker_kept;
    };
    const Case cases[] = {
        {"echo", std::nullopt, true},
        {"stale", std::nullopt, true},          // another id, junk, then the reply
        {"stale-only", kSearchTooSlow, false},  // only another id: the deadline passes
        {"bad-utf8", kSearchTooSlow, false},    // the reader stops at invalid UTF-8
        {"crash", kSearchTooSlow, false},       // half a reply, then the process ends
        {"error", "o índice falhou", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        SearchWorkers w(fake(c.mode, 1500ms));
        uint64_t id = 7;
        w.latest_seq = 3;
        Outcome out = run_file_query(w, search_request_line({"relat"}, true, id), 3, id);
        pid_t pid = w.running_pid();
        if (c.error) {
            ASSERT_FALSE(out.ok);
            EXPECT_EQ(out.value, *c.error);
        } else {
            ASSERT_TRUE(out.ok) << out.value.dump();
            EXPECT_EQ(out.value["seq"], 3);
            ASSERT_EQ(out.value["hits"].size(), 2u);
            EXPECT_EQ(out.value["hits"][0]["path"], "/fake/relat.txt");
            EXPECT_EQ(out.value["hits"][0]["content"], false);
            EXPECT_EQ(out.value["hits"][1]["snippet"], "about relat");
            EXPECT_FALSE(out.value.contains("stale"));
        }
        EXPECT_EQ(pid != 0, c.worker_kept);
    }
}

TEST_F(SearchWorkerTest, AnOvertakenRequestIsStaleWithoutReachingTheWorker) {
    SearchWorkers w(fake("echo"));
    w.latest_seq = 5;
    Outcome out = run_file_query(w, search_request_line({"abc"}, true, 1), 4, 1);
    ASSERT_TRUE(out.ok);
    EXPECT_EQ(dump_compact(out.value), R"({"hits":[],"seq":4,"stale":true})");
    EXPECT_EQ(w.running_pid(), 0) << "no worker was started for it";
}

TEST_F(SearchWorkerTest, AWorkerThatDiedIsNoticedAndReplacedOnTheNextQuery) {
    use(fake("once", 1500ms));
    Reply first = files("alpha", 1);
    ASSERT_TRUE(first.ok) << first.value.dump();
    pid_t pid = workers->running_pid();
    // The worker answered once and left; wait for it to be gone.
    while (::waitpid(pid, nullptr, WNOHANG) == 0 && alive(pid)) std::this_thread::sleep_for(5ms);
    Reply second = files("beta", 2);
    ASSERT_FALSE(second.ok);
    EXPECT_TRUE(second.value == kWorkerStopped || second.value == kSearchTooSlow) << second.value.dump();
    Reply third = files("gamma", 3);
    ASSERT_TRUE(third.ok) << third.value.dump();
    EXPECT_NE(workers->running_pid(), pid);
    EXPECT_EQ(third.value["hits"][0]["name"], "gamma.txt");
}

TEST_F(SearchWorkerTest, StoppingNeverWaitsForAQueryThatHoldsTheWorker) {
    // The query would wait an hour for a reply that never comes, far past
    // the test's own time-out: a stop that waited for the query to let the
    // worker go before ending it would hang here.
    use(fake("stale-only", std::chrono::milliseconds(std::chrono::hours(1))));
    ASSERT_TRUE(workers->warm());
    pid_t pid = workers->running_pid();
    Outcome out;
    std::thread query([&] {
        workers->latest_seq = 1;
        out = run_file_query(*workers, search_request_line({"abc"}, false, 1), 1, 1);
    });
    // Wait until the query holds the worker.
    while (workers->slot.try_with([](std::unique_ptr<SearchWorker>&) {})) std::this_thread::yield();
    workers->stop();
    // The query ends because the worker it waits on is gone.
    query.join();
    EXPECT_FALSE(out.ok);
    // Holding the worker comes a moment before writing to it: a stop in
    // between ends the query at its write, one after ends it at its wait.
    EXPECT_TRUE(out.value == kSearchTooSlow || out.value == kWorkerStopped) << out.value.dump();
    EXPECT_FALSE(alive(pid) && ::waitpid(pid, nullptr, WNOHANG) == 0);
    // Back on: a new worker, on demand.
    ASSERT_TRUE(workers->warm());
    EXPECT_NE(workers->running_pid(), pid);
}

TEST_F(SearchWorkerTest, StopWithAFreeSlotEmptiesItAtOnce) {
    use(fake("echo"));
    ASSERT_TRUE(call("spotlight_warm").ok);
    stop_search_worker(app);
    EXPECT_EQ(workers->running_pid(), 0);
    EXPECT_TRUE(workers->slot.with([](std::unique_ptr<SearchWorker>& p) { return p == nullptr; }));
}

TEST_F(SearchWorkerTest, SwitchedOffOrWithoutTermsNoWorkerIsUsed) {
    use(fake("echo"));
    struct Case {
        const char* name;
        bool spotlight, files;
        std::string query;
        uint64_t latest_after;  // 0: unchanged
    };
    const Case cases[] = {
        {"launcher off", false, true, "abc", 0},
        {"file search off", true, false, "abc", 0},
        {"only pattern characters", true, true, "%% ~~ \"\" ** () ||", 9},
        {"only spaces", true, true, " \t\u00A0 ", 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        workers->latest_seq = 0;
        states.get<SettingsState>().live.with([&](Settings& s) {
            s.spotlight = c.spotlight;
            s.spotlight_files = c.files;
        });
        Reply r = files(c.query, 9);
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(dump_compact(r.value), R"({"hits":[],"seq":9})");
        EXPECT_EQ(workers->latest_seq.load(), c.latest_after);
        EXPECT_EQ(workers->running_pid(), 0);
    }
}

TEST_F(SearchWorkerTest, OperatorsAndHugeQueriesTravelAsPlainTerms) {
    use(fake("echo"));
    const std::string huge(10000, 'x');
    for (const std::string& q : {std::string("a OR b NOT c"), std::string("NEAR(x y) name:z"), huge,
                                  std::string("\" ' \" ';DROP")}) {
        SCOPED_TRACE(q.substr(0, 40));
        Reply r = files(q, 1);
        ASSERT_TRUE(r.ok) << r.value.dump();
        EXPECT_FALSE(r.value["hits"].empty());
    }
}

}  // namespace
}  // namespace dz
