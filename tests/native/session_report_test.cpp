// Session reports: the exit account, the record's text, its reader, and the
// folder of report files (writing, pruning, listing, bad files).

#include "gamemode/session_report.h"
#include "gamemode/session_report_commands.h"
#include "gamemode/session_reports.h"

#include "core/state_registry.h"
#include "data_folder_fixture.h"
#include "fake_shell.h"

#include <cmath>
#include <limits>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace dz {
namespace {
namespace fs = std::filesystem;
using test::read_file;
using test::write_file;

// Every report built from this shares the same metrics and a clean exit (not running, code 0), so
// classify_exit gives "normal". Only the times and the pid vary, and those two alone form the id:
// started 1765000000000 with the default pid 42 gives "1765000000000-42".
FinishedSession finished(uint64_t started, uint64_t ended, uint32_t pid = 42) {
    FinishedSession s;
    s.game = "hollowknight";
    s.pid = pid;
    s.started_at = started;
    s.ended_at = ended;
    s.fps = 143.9f;
    s.low1 = 98.5f;
    s.low01 = 61.25f;
    s.stutters = 3;
    s.max_gpu_temp = 71.5f;
    s.still_running = false;
    s.exit_code = 0;
    return s;
}

// Lists only the top-level entries of one folder, with no recursion. A set is used so that
// comparisons ignore the order in which the directory is read. std::filesystem throws if the
// folder does not exist.
std::set<std::string> names_in(const fs::path& dir) {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
    return out;
}

// ---- the exit account ----

struct ExitCase {
    // One row of the exit table: the two inputs, then the account fields expected back. A nullopt
    // or nullptr means the field must be empty.
    bool running;
    std::optional<uint32_t> code;
    const char* outcome;
    // The code the account keeps can differ from the code given: a running process keeps none,
    // even when 5 is passed.
    std::optional<uint32_t> written_code;
    const char* category;  // nullptr: null
    // Compared byte for byte, so any change to the classifier's wording must be copied into the
    // table.
    const char* diagnosis;
};

// A live process is "detached" whatever the code. A finished one with no code is "unknown", and
// code 0 is "normal". Every other code is "unexpected" and keeps the exact code. Codes no category
// matches, such as 1 and the largest 32-bit value, fall to "unexpected_exit". Some categories are
// checked with two different codes each.
TEST(SessionExit, ClassifiesEveryKnownEnd) {
    const ExitCase cases[] = {
        {true, std::nullopt, "detached", std::nullopt, nullptr, nullptr},
        {true, 5u, "detached", std::nullopt, nullptr, nullptr},  // alive wins over any code
        {false, std::nullopt, "unknown", std::nullopt, nullptr, nullptr},
        {false, 0u, "normal", 0u, nullptr, nullptr},
        {false, 126u, "unexpected", 126u, "missing_dependency",
         "O Windows informou que uma DLL ou dependência não foi encontrada."},
        {false, 3221225781u, "unexpected", 3221225781u, "missing_dependency",
         "O Windows informou que uma DLL ou dependência não foi encontrada."},
        {false, 193u, "unexpected", 193u, "compatibility",
         "O Windows informou um executável ou biblioteca incompatível."},
        {false, 3221225595u, "unexpected", 3221225595u, "compatibility",
         "O Windows informou um executável ou biblioteca incompatível."},
        {false, 3221225785u, "unexpected", 3221225785u, "incompatible_dependency",
         "O Windows não encontrou o ponto de entrada esperado em uma dependência."},
        {false, 3221225477u, "unexpected", 3221225477u, "instability",
         "O processo terminou por uma violação de acesso."},
        {false, 1u, "unexpected", 1u, "unexpected_exit",
         "O jogo foi encerrado inesperadamente; o código real do Windows foi preservado."},
        {false, 4294967295u, "unexpected", 4294967295u, "unexpected_exit",
         "O jogo foi encerrado inesperadamente; o código real do Windows foi preservado."},
    };
    for (const ExitCase& c : cases) {
        // 99999 is printed when the code is absent. No row uses that value, so a failing row can
        // still be told apart.
        SCOPED_TRACE(testing::Message() << "running " << c.running << " code " << (c.code ? *c.code : 99999));
        ExitAccount a = classify_exit(c.running, c.code);
        EXPECT_EQ(a.outcome, c.outcome);
        EXPECT_EQ(a.exit_code, c.written_code);
        // The table holds C strings, so each is turned into an optional string, with nullptr
        // becoming nullopt before comparing.
        EXPECT_EQ(a.category, c.category ? std::optional<std::string>(c.category) : std::nullopt);
        EXPECT_EQ(a.diagnosis, c.diagnosis ? std::optional<std::string>(c.diagnosis) : std::nullopt);
    }
}

// ---- the record ----

TEST(SessionReportRecord, IdAndWholeSecondsFromTheTimes) {
    // Seconds are whole seconds of end minus start in milliseconds, truncated: 61500 ms gives 61
    // and 999 ms gives 0. An end before the start gives 0 rather than a wrapped unsigned
    // difference.
    struct {
        uint64_t start, end;
        uint64_t seconds;
    } cases[] = {{1765000000000, 1765000000999, 0},
                 {1765000000000, 1765000061500, 61},
                 {1765000000000, 1765000000000, 0},
                 {1765000005000, 1765000000000, 0}};  // an end before the start
    for (auto c : cases) {
        SessionReport r = make_session_report(finished(c.start, c.end, 42));
        // The id depends on the start time and the pid only, never on the end time.
        EXPECT_EQ(r.id, std::to_string(c.start) + "-42");
        EXPECT_EQ(r.seconds, c.seconds) << c.end - c.start;
    }
}

TEST(SessionReportRecord, FileTextIsTheIndentedRecordInMemberOrder) {
    // The file text is indented by two spaces and keeps the members in declaration order, not
    // alphabetical order. When empty, both diagnosis and category are written as null rather than
    // left out.
    SessionReport r = make_session_report(finished(1765000000000, 1765000061500));
    EXPECT_EQ(session_report_file_text(r),
              "{\n"
              "  \"id\": \"1765000000000-42\",\n"
              "  \"game\": \"hollowknight\",\n"
              "  \"startedAt\": 1765000000000,\n"
              "  \"endedAt\": 1765000061500,\n"
              "  \"seconds\": 61,\n"
              "  \"fps\": 143.9,\n"
              "  \"low1\": 98.5,\n"
              "  \"low01\": 61.25,\n"
              "  \"stutters\": 3,\n"
              "  \"maxGpuTemp\": 71.5,\n"
              "  \"outcome\": \"normal\",\n"
              "  \"exitCode\": 0,\n"
              "  \"diagnosis\": null,\n"
              "  \"category\": null\n"
              "}");
    // The compact form is one line with no spaces. NaN and infinity cannot be JSON numbers, so
    // they are written as null, as is the GPU temperature once reset. The classifier fills the
    // diagnosis and category from the crash code.
    FinishedSession crash = finished(1765000000000, 1765000001000, 7);
    crash.exit_code = 3221225477u;
    crash.max_gpu_temp.reset();
    crash.fps = std::numeric_limits<float>::quiet_NaN();
    crash.low1 = std::numeric_limits<float>::infinity();
    EXPECT_EQ(session_report_compact_text(make_session_report(crash)),
              "{\"id\":\"1765000000000-7\",\"game\":\"hollowknight\",\"startedAt\":1765000000000,"
              "\"endedAt\":1765000001000,\"seconds\":1,\"fps\":null,\"low1\":null,\"low01\":61.25,\"stutters\":3,"
              "\"maxGpuTemp\":null,\"outcome\":\"unexpected\",\"exitCode\":3221225477,"
              "\"diagnosis\":\"O processo terminou por uma violação de acesso.\",\"category\":\"instability\"}");
}

// float_json writes the shortest decimal that reads back to the same float. So 59.9f prints as
// "59.9", not its longer double expansion. Whole numbers keep ".0", very small values use exponent
// form, and infinities give null.
TEST(SessionReportRecord, FloatsAreWrittenInTheirShortestForm) {
    struct {
        float v;
        const char* text;
    } cases[] = {{59.9f, "59.9"}, {0.1f, "0.1"}, {60.0f, "60.0"}, {0.0f, "0.0"}, {1e-7f, "1e-07"}};
    for (auto c : cases) EXPECT_EQ(float_json(c.v).dump(), c.text) << c.text;
    EXPECT_TRUE(float_json(-std::numeric_limits<float>::infinity()).is_null());
    // and each reads back to the same single-precision value
    for (float v : {59.9f, 143.27f, 0.333333f, 16.6667f}) {
        FinishedSession s = finished(1, 2);
        s.fps = v;
        auto back = read_session_report(session_report_file_text(make_session_report(s)));
        ASSERT_TRUE(back) << back.message();
        EXPECT_EQ(back->fps, v);
    }
}

// Both texts must read back to an equal record, using a name with multibyte UTF-8 and embedded
// quotes. Exit 193 fills diagnosis and category, so the optional strings are carried through as
// well.
TEST(SessionReportRecord, RoundTripsThroughBothTexts) {
    FinishedSession s = finished(1765000000000, 1765000090000);
    s.game = "jogo \xc3\xa9pico \"quoted\"";
    s.exit_code = 193;
    SessionReport r = make_session_report(s);
    for (const std::string& text : {session_report_file_text(r), session_report_compact_text(r)}) {
        auto back = read_session_report(text);
        ASSERT_TRUE(back) << back.message();
        EXPECT_EQ(*back, r);
    }
    // an executable name that is not UTF-8 still gives a readable report
    s.game = std::string("bad\xff\xfe", 5);
    auto back = read_session_report(session_report_file_text(make_session_report(s)));
    ASSERT_TRUE(back) << back.message();
    EXPECT_EQ(back->game, "bad\xef\xbf\xbd\xef\xbf\xbd");
}

// ---- the reader ----

const char* kValid =
    R"({"id":"5-1","game":"g","startedAt":5,"endedAt":6,"seconds":0,"fps":1,"low1":2.5,"low01":0,)"
    R"("stutters":0,"maxGpuTemp":null,"outcome":"unknown","exitCode":null,"diagnosis":null,"category":null})";

// The reader accepts several forms. In an object, maxGpuTemp, exitCode, diagnosis and category may
// be absent, unknown members are skipped, and surrounding white space is allowed. An outcome
// outside the classifier's words is taken as is, and stutters may reach the 32-bit maximum. The
// alternative is a positional array of exactly fourteen values.
TEST(SessionReportReader, AcceptsWhatTheRulesAllow) {
    const char* ok[] = {
        kValid,
        // the four optional members left out, another member ignored, white space around
        " \n{\"id\":\"5-1\",\"game\":\"g\",\"startedAt\":5,\"endedAt\":6,\"seconds\":0,\"fps\":1,\"low1\":2,"
        "\"low01\":3,\"stutters\":4294967295,\"outcome\":\"x\",\"extra\":[1,{}]}\t",
        // the array form, fourteen values in member order
        R"(["5-1","g",5,6,0,1,2,3,0,80.5,"unexpected",3221225477,"d","c"])",
    };
    for (const char* t : ok) EXPECT_TRUE(read_session_report(t)) << t << ": " << read_session_report(t).message();
    // In the array form, position 9 maps to maxGpuTemp, 11 to exitCode and 13 to category; the
    // checks below confirm that mapping.
    auto r = read_session_report(ok[2]);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->exit_code, 3221225477u);
    EXPECT_EQ(r->max_gpu_temp, 80.5f);
    EXPECT_EQ(r->category, "c");
}

// Each text here must be refused with a non-empty message. The list covers a wrong top-level type,
// truncation, trailing bytes and a byte-order mark. It also covers required floats given as null
// or as strings, a missing member, and integers that are negative, fractional, in exponent form or
// one past 32 bits. The rest are a wrong type for a string field, a repeated key, invalid UTF-8,
// and arrays one value short or one value long.
TEST(SessionReportReader, RefusesEverythingElse) {
    std::string valid = kValid;
    // Edits kValid at the first match. The check reports a pattern that is not in kValid before
    // replace is reached with npos.
    auto with = [&](const std::string& from, const std::string& to) {
        std::string t = valid;
        size_t at = t.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return t.replace(at, from.size(), to);
    };
    const std::string bad[] = {
        "",
        "null",
        "[]",
        valid.substr(0, valid.size() / 2),  // cut short
        valid + "x",
        "\xef\xbb\xbf" + valid,  // a byte-order mark
        with("\"fps\":1", "\"fps\":null"),
        with("\"fps\":1", "\"fps\":\"1\""),
        with("\"low01\":0,", ""),  // a required member missing
        with("\"seconds\":0", "\"seconds\":-1"),
        with("\"startedAt\":5", "\"startedAt\":5.0"),
        with("\"stutters\":0", "\"stutters\":4294967296"),
        with("\"exitCode\":null", "\"exitCode\":-5"),
        with("\"exitCode\":null", "\"exitCode\":1e3"),
        with("\"outcome\":\"unknown\"", "\"outcome\":3"),
        with("\"diagnosis\":null", "\"diagnosis\":false"),
        with("\"game\":\"g\"", "\"game\":\"g\",\"game\":\"h\""),  // a repeated member
        with("\"game\":\"g\"", std::string("\"game\":\"\xc3\x28\"")),  // not UTF-8
        R"(["5-1","g",5,6,0,1,2,3,0,null,"unknown",null,null])",  // thirteen values
        R"(["5-1","g",5,6,0,1,2,3,0,null,"unknown",null,null,null,null])",
    };
    for (const std::string& t : bad) {
        auto r = read_session_report(t);
        EXPECT_FALSE(r) << t;
        // The message is read only for a text that was refused; an accepted text is already
        // reported by the EXPECT_FALSE above.
        if (!r) {
            EXPECT_FALSE(r.message().empty());
        }
    }
    // A bare number where a record is expected yields a message that names the target type.
    EXPECT_NE(read_session_report("7").message().find("struct SessionReport"), std::string::npos);
}

// ---- the folder ----

class SessionFolder : public testing::Test {
protected:
    // Points APPDATA at a temporary home so that sessions_dir() resolves inside it, and takes dir
    // only after the variable is set. Members are destroyed in reverse order, so env is undone
    // before home's folder goes.
    void SetUp() override {
        env.set("APPDATA", home.path().string());
        dir = sessions_dir();
    }
    // Writes a report under any file name, bypassing write_session_report, so the name and the
    // content can disagree. It creates the folder itself because nothing else here does.
    void put(const std::string& name, const FinishedSession& s) {
        fs::create_directories(dir);
        write_file(dir / name, session_report_file_text(make_session_report(s)));
    }
    test::TempFolder home;
    test::ScopedEnv env;
    fs::path dir;
};

// Asking for the list of a folder that does not exist gives an empty array and does not create the
// folder.
TEST_F(SessionFolder, TheFolderIsSessionsInTheDataFolderAndNotMadeByAsking) {
    EXPECT_EQ(dir, home.path() / "DEVODUZOR" / "sessions");
    EXPECT_FALSE(fs::exists(dir));
    EXPECT_EQ(session_reports_json(), Json::array());
    EXPECT_FALSE(fs::exists(dir));
}

// One write produces <id>.json with mode 0600 inside a 0700 folder. It also sends exactly one
// "fps_session_report" event to "main", whose payload is the compact text, and the listing command
// then returns that same JSON.
TEST_F(SessionFolder, WritingMakesThePrivateFolderAndAnnouncesTheReport) {
    test::FakeShell shell;
    StateRegistry states;
    App app{shell, states};
    FinishedSession s = finished(1765000000000, 1765000010000);
    write_session_report(app, s);

    SessionReport r = make_session_report(s);
    EXPECT_EQ(names_in(dir), std::set<std::string>{"1765000000000-42.json"});
    EXPECT_EQ(read_file(dir / "1765000000000-42.json"), session_report_file_text(r));
    EXPECT_EQ(test::mode_of(dir), 0700u);
    EXPECT_EQ(test::mode_of(dir / "1765000000000-42.json"), 0600u);
    ASSERT_EQ(shell.events.size(), 1u);
    EXPECT_EQ(shell.events[0].target, "main");
    EXPECT_EQ(shell.events[0].event, "fps_session_report");
    EXPECT_EQ(dump_compact(shell.events[0].payload), session_report_compact_text(r));

    // the command lists it as the event carried it
    Json list = session_reports_json();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0], shell.events[0].payload);
}

// A failed write is not fatal: the event is still sent, and a plain file standing where the folder
// belongs is left untouched.
TEST_F(SessionFolder, AnUnwritableFolderStillAnnouncesAndLeavesNoHalfReport) {
    test::FakeShell shell;
    StateRegistry states;
    App app{shell, states};
    fs::create_directories(dir.parent_path());
    write_file(dir, "a file where the folder should be");
    write_session_report(app, finished(1, 2));
    ASSERT_EQ(shell.events.size(), 1u);
    EXPECT_EQ(shell.events[0].event, "fps_session_report");
    EXPECT_EQ(read_file(dir), "a file where the folder should be");

    // the report's own name taken by a folder: the write fails whole, leaves
    // no temporary file, and the event still goes out
    fs::remove(dir);
    // A directory with the report's own name blocks the final file. Since that name is the
    // folder's only entry, no temporary file was left behind.
    fs::create_directories(dir / "3-42.json" / "inside");
    write_session_report(app, finished(3, 4));
    EXPECT_EQ(shell.events.size(), 2u);
    EXPECT_EQ(names_in(dir), std::set<std::string>{"3-42.json"});
    EXPECT_TRUE(fs::is_directory(dir / "3-42.json" / "inside"));
}

// The file name comes only from the start time and the pid, so every game name, including
// traversal strings, separators and the empty string, lands in the same file and overwrites it.
// The name is still stored verbatim inside. The last two checks show nothing was created outside
// the sessions folder.
TEST_F(SessionFolder, GameNamesNeverShapeThePath) {
    test::FakeShell shell;
    StateRegistry states;
    App app{shell, states};
    for (const char* name : {"../../../etc/passwd", "/tmp/evil", "a/b", "..", ".", "x\\y", ""}) {
        FinishedSession s = finished(1765000000000, 1765000001000, 9);
        s.game = name;
        write_session_report(app, s);
        EXPECT_EQ(names_in(dir), std::set<std::string>{"1765000000000-9.json"}) << name;
        auto back = read_session_report(read_file(dir / "1765000000000-9.json"));
        ASSERT_TRUE(back);
        EXPECT_EQ(back->game, name);
    }
    EXPECT_EQ(names_in(home.path()), std::set<std::string>{"DEVODUZOR"});
    EXPECT_EQ(names_in(home.path() / "DEVODUZOR"), std::set<std::string>{"sessions"});
}

// Pruning ranks every .json regular file by name as a string, keeps the 200 greatest, and leaves
// other extensions and directories alone. Here there are 202 such files: 201 reports plus
// "zz-not-a-report.json". So only the two smallest names, 1765000000000-1.json and
// 1765000001000-1.json, are removed. The directory sorts lowest of all but stays.
TEST_F(SessionFolder, PruneKeepsTheTwoHundredGreatestJsonNames) {
    for (uint64_t i = 0; i < 201; ++i) put(std::to_string(1765000000000 + i * 1000) + "-1.json", finished(1, 2));
    write_file(dir / "notes.txt", "mine");
    write_file(dir / "zz-not-a-report.json", "{}");  // a letter sorts above every report
    fs::create_directory(dir / "1000000000000-1.json");  // a folder is never removed
    prune_session_reports(dir);

    std::set<std::string> left = names_in(dir);
    EXPECT_EQ(left.size(), 202u);  // 200 json names, notes.txt, and the folder
    EXPECT_TRUE(left.count("notes.txt"));
    EXPECT_TRUE(left.count("zz-not-a-report.json"));
    EXPECT_TRUE(left.count("1000000000000-1.json"));
    EXPECT_FALSE(left.count("1765000000000-1.json"));
    EXPECT_FALSE(left.count("1765000001000-1.json"));
    EXPECT_TRUE(left.count("1765000002000-1.json"));
    EXPECT_TRUE(left.count("1765000200000-1.json"));
}

// With 200 reports already present, writing one more ends with exactly 200. Only the smallest name
// goes, and the new report, whose name is greatest, stays.
TEST_F(SessionFolder, ANewReportAtTheLimitRemovesTheOldest) {
    test::FakeShell shell;
    StateRegistry states;
    App app{shell, states};
    for (uint64_t i = 0; i < 200; ++i) put(std::to_string(1765000000000 + i * 1000) + "-1.json", finished(1, 2));
    write_session_report(app, finished(1766000000000, 1766000001000));
    std::set<std::string> left = names_in(dir);
    EXPECT_EQ(left.size(), 200u);
    EXPECT_TRUE(left.count("1766000000000-42.json"));
    EXPECT_FALSE(left.count("1765000000000-1.json"));
    EXPECT_TRUE(left.count("1765000001000-1.json"));
}

// The listing reads files of any name, sorts them by endedAt with the latest first, and keeps 200.
// Because 7919 and 250 share no factor, i*7919 mod 250 visits each of 0..249 once. The ends
// therefore run 0..249 s, and the list spans 249 s down to 50 s, dropping the 50 earliest.
TEST_F(SessionFolder, ListIsLatestEndFirstAndCappedAtTwoHundred) {
    for (uint64_t i = 0; i < 250; ++i) {
        // the end times do not follow the names
        uint64_t end = 1765000000000 + ((i * 7919) % 250) * 1000;
        put("r" + std::to_string(i) + ".json", finished(1765000000000, end, static_cast<uint32_t>(i)));
    }
    Json list = session_reports_json();
    ASSERT_EQ(list.size(), 200u);
    EXPECT_EQ(list[0]["endedAt"], 1765000249000u);
    EXPECT_EQ(list[199]["endedAt"], 1765000050000u);
    // Strictly greater also shows that no end time appears twice.
    for (size_t i = 1; i < list.size(); ++i)
        EXPECT_GT(list[i - 1]["endedAt"].get<uint64_t>(), list[i]["endedAt"].get<uint64_t>());
    // compact and in member order
    EXPECT_EQ(list[0].begin().key(), "id");
    EXPECT_EQ(std::prev(list[0].end()).key(), "category");
}

// Only two files count: the report named 1765000000000-1.json and copy.txt, whose text is a
// report. Everything else is skipped without harming them: truncated text, garbage, non-UTF-8
// bytes, an empty file, plain notes, and a report whose fps was written as null and so is refused.
// A directory, a FIFO with no writer and a link to an endless device are skipped too. The two
// appear latest end first: 5 s before 1 s.
TEST_F(SessionFolder, BadFilesAreSkippedAndTakeNoReportWithThem) {
    put("1765000000000-1.json", finished(1765000000000, 1765000001000, 1));
    put("copy.txt", finished(1765000000000, 1765000005000, 2));  // any name whose text is a report
    std::string good = session_report_file_text(make_session_report(finished(1765000000000, 1765000003000, 3)));
    write_file(dir / "1765000000000-3.json", good.substr(0, good.size() - 20));  // cut short
    write_file(dir / "garbage.json", "\x01\x02 not json");
    write_file(dir / "latin1.json", "\xe9t\xe9");
    write_file(dir / "empty.json", "");
    write_file(dir / "notes.txt", "remember the milk");
    FinishedSession nan = finished(1765000000000, 1765000009000, 4);
    nan.fps = std::numeric_limits<float>::quiet_NaN();
    put("1765000000000-4.json", nan);  // written with a null fps: does not read back
    fs::create_directory(dir / "sub.json");
    ASSERT_EQ(::mkfifo((dir / "pipe.json").c_str(), 0600), 0);  // must not block the listing
    fs::create_symlink("/dev/zero", dir / "zero.json");

    Json list = session_reports_json();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]["id"], "1765000000000-2");
    EXPECT_EQ(list[1]["id"], "1765000000000-1");
}

// The listing command is registered under "fps_sessions" and runs synchronously.
TEST(SessionReportCommand, IsInTheTable) {
    CommandTable t;
    register_session_report_commands(t);
    const CommandRow* row = t.find("fps_sessions");
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->mode, Mode::Sync);
}

}  // namespace
}  // namespace dz
