#include "app/data_store.h"

#include "app/note_bodies.h"
#include "core/data_dir.h"
#include "core/dispatcher.h"
#include "data_folder_fixture.h"
#include "shell/bridge_message.h"
#include "util/private_file.h"
#include "fake_shell.h"
#include "files/files_commands.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <chrono>
#include <functional>
#include <map>
#include <set>

namespace dz {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::TempFolder;
using test::write_file;

// Member order is not part of a value's meaning here.
nlohmann::json unordered(const Json& v) { return nlohmann::json(v); }

// A reply's value as the page reads it: the bridge's reply text, then
// JSON.parse (a repeated member replaces the earlier one).
Json as_the_page_reads(const Json& v) {
    const std::string reply = bridge_reply(true, v);
    ReadRules rules;
    rules.last_member_wins = true;
    StrictParse p = parse_json(std::string_view(reply).substr(1), rules);
    if (!p.value) ADD_FAILURE() << "the page could not read the reply: " << p.error;
    return p.value ? std::move(*p.value) : Json("unreadable reply");
}

struct LoadCase {
    const char* name;
    std::string bytes;
    std::optional<std::string> value;  // expected reply as JSON text; none: null and moved aside
};

TEST(DataStore, LoadRepliesWithTheValueOrMovesANonDocumentAside) {
    const LoadCase cases[] = {
        {"object", R"({"todos":[{"text":"a"}],"version":1})", R"({"todos":[{"text":"a"}],"version":1})"},
        {"white space around", " \n\t[1, 2]\r\n ", "[1,2]"},
        {"the value null", "null", "null"},
        {"empty object", "{}", "{}"},
        {"only an opening brace", "{", std::nullopt},
        {"empty file", "", std::nullopt},
        {"value then other text", R"({"a":1} {"b":2})", std::nullopt},
        {"byte-order mark", "\xEF\xBB\xBF{}", std::nullopt},
        {"invalid UTF-8 in a text", "{\"a\":\"\xFF\xFE\"}", std::nullopt},
        {"overlong UTF-8", "{\"a\":\"\xC0\xAF\"}", std::nullopt},
        {"repeated member: the last one wins", R"({"todos":[],"v":1,"todos":[1]})", R"({"todos":[1],"v":1})"},
        {"NUL after the value", std::string("{}\0", 3), std::nullopt},
        {"NUL then text after the value", std::string("[1]\0[2]", 7), std::nullopt},
        {"single quotes", "{'a':1}", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder t;
        write_file(t.path() / "data.json", c.bytes);
        Result<Json> r = load_document(t.path());
        ASSERT_TRUE(r) << r.message();
        if (c.value) {
            EXPECT_EQ(r->dump(), *c.value);
            EXPECT_EQ(read_file(t.path() / "data.json"), c.bytes);
            EXPECT_FALSE(fs::exists(t.path() / "data.corrupt.json"));
        } else {
            EXPECT_TRUE(r->is_null());
            EXPECT_FALSE(fs::exists(t.path() / "data.json"));
            EXPECT_EQ(read_file(t.path() / "data.corrupt.json"), c.bytes) << "the bad file is kept, byte for byte";
        }
    }
}

TEST(DataStore, LoadOfAMissingFileIsNullAndCreatesNothing) {
    TempFolder t;
    Result<Json> r = load_document(t.path() / "DEVODUZOR");
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->is_null());
    EXPECT_TRUE(fs::is_empty(t.path()));
}

TEST(DataStore, ANewBadFileReplacesTheOlderCorruptCopy) {
    TempFolder t;
    write_file(t.path() / "data.corrupt.json", "older");
    write_file(t.path() / "data.json", "newer{");
    ASSERT_TRUE(load_document(t.path()));
    EXPECT_EQ(read_file(t.path() / "data.corrupt.json"), "newer{");
}

TEST(DataStore, AFolderInPlaceOfTheFileFailsBothWaysAndIsLeftAlone) {
    TempFolder t;
    fs::create_directory(t.path() / "data.json");
    write_file(t.path() / "data.json" / "keep", "x");

    Result<Json> r = load_document(t.path());
    ASSERT_FALSE(r);
    EXPECT_FALSE(r.message().empty());
    EXPECT_EQ(r.message().find('\n'), std::string::npos);

    Status s = save_document(t.path(), Json::object());
    ASSERT_FALSE(s);
    EXPECT_EQ(s.message().find('\n'), std::string::npos);
    EXPECT_EQ(read_file(t.path() / "data.json" / "keep"), "x");
}

TEST(DataStore, StoredFormSortsMembersByBytesAndIndentsByTwo) {
    Json doc = Json::parse(R"({"version":1,"todos":[{"text":"b","id":2}],"notes":[],"apps":{},
                              "calendarEvents":[],"Zed":null,"é":"ç"})");
    EXPECT_EQ(stored_form(doc),
              "{\n"
              "  \"Zed\": null,\n"
              "  \"apps\": {},\n"
              "  \"calendarEvents\": [],\n"
              "  \"notes\": [],\n"
              "  \"todos\": [\n"
              "    {\n"
              "      \"id\": 2,\n"
              "      \"text\": \"b\"\n"
              "    }\n"
              "  ],\n"
              "  \"version\": 1,\n"
              "  \"é\": \"ç\"\n"
              "}");
}

TEST(DataStore, SaveCreatesThePrivateFolderAndLeavesNoTemporaryFile) {
    TempFolder t;
    const fs::path dir = t.path() / "roam" / "DEVODUZOR";
    Json doc = Json::parse(R"({"version":1,"todos":[{"id":1.5,"text":"x\"y\u0001"}]})");
    ASSERT_TRUE(save_document(dir, doc));

    struct stat st {};
    ASSERT_EQ(::stat(dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat((dir / "data.json").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_FALSE(fs::exists(dir / "data.json.tmp"));
    EXPECT_EQ(read_file(dir / "data.json"), stored_form(doc));

    Result<Json> back = load_document(dir);
    ASSERT_TRUE(back);
    EXPECT_EQ(unordered(*back), unordered(doc));
}

TEST(DataStore, AFailedSaveKeepsThePreviousDocument) {
    TempFolder t;
    ASSERT_TRUE(save_document(t.path(), Json::parse(R"({"v":"old"})")));
    fs::create_directory(t.path() / "data.json.tmp");  // the temporary file cannot be written
    Status s = save_document(t.path(), Json::parse(R"({"v":"new"})"));
    ASSERT_FALSE(s);
    EXPECT_NE(s.message().find("data.json.tmp"), std::string::npos) << s.message();
    EXPECT_EQ(unordered(*load_document(t.path())), nlohmann::json::parse(R"({"v":"old"})"));
}

// The stored form goes to the temporary file as it is made: a write that
// fails part way (the disk full, here a file size limit), or a value found
// past the bound only once megabytes are written, leaves the old document
// and no temporary file.
TEST(DataStore, ASaveThatFailsPartWayLeavesTheOldDocumentAndNoTemporaryFile) {
    TempFolder t;
    const Json old_doc = Json::parse(R"({"v":"old"})");
    ASSERT_TRUE(save_document(t.path(), old_doc));
    const std::string before = read_file(t.path() / "data.json");
    Json big = Json::object();
    for (int i = 0; i < 6; ++i) big["n" + std::to_string(i)] = std::string(1 << 20, static_cast<char>('a' + i));

    {
        struct rlimit saved {};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
        struct rlimit low = saved;
        low.rlim_cur = 3 << 20;
        void (*old_handler)(int) = std::signal(SIGXFSZ, SIG_IGN);  // the write fails with EFBIG instead
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &low), 0);
        Status s = save_document(t.path(), big);
        ::setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, old_handler);
        ASSERT_FALSE(s);
        EXPECT_EQ(s.message(), "cannot write data.json.tmp: " + system_error_text(EFBIG));
        EXPECT_EQ(read_file(t.path() / "data.json"), before);
        EXPECT_FALSE(fs::exists(fs::symlink_status(t.path() / "data.json.tmp")));
    }

    // Past the bound only after its first pieces went out.
    big["z"] = std::string(kMaxDocumentBytes - 5 * (1 << 20) - 1024, 'z');
    Status s = save_document(t.path(), big);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.message(), "cannot write data.json: the stored form would be larger than 64 MiB");
    EXPECT_EQ(read_file(t.path() / "data.json"), before);
    EXPECT_FALSE(fs::exists(fs::symlink_status(t.path() / "data.json.tmp")));

    // Just within the bound, it is written whole.
    big.erase("n5");
    ASSERT_TRUE(save_document(t.path(), big));
    EXPECT_EQ(read_file(t.path() / "data.json"), stored_form(big));
}

TEST(DataStore, WhatSitsAtTheTemporaryNameIsReplacedNeverWrittenThrough) {
    struct Case {
        const char* name;
        std::function<void(const fs::path& tmp, const fs::path& victim)> plant;
    };
    int reader = -1;
    const Case cases[] = {
        {"a link", [](const fs::path& tmp, const fs::path& victim) { fs::create_symlink(victim, tmp); }},
        {"a hard link", [](const fs::path& tmp, const fs::path& victim) { fs::create_hard_link(victim, tmp); }},
        {"a pipe with a reader",
         [&](const fs::path& tmp, const fs::path&) {
             ASSERT_EQ(::mkfifo(tmp.c_str(), 0600), 0);
             reader = ::open(tmp.c_str(), O_RDONLY | O_NONBLOCK);  // so that the old way fails rather than hangs
             ASSERT_GE(reader, 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder t;
        write_file(t.path() / "victim", "untouched");
        c.plant(t.path() / "data.json.tmp", t.path() / "victim");
        Status s = save_document(t.path(), Json::parse(R"({"v":1})"));
        EXPECT_TRUE(s) << s.message();
        EXPECT_EQ(read_file(t.path() / "victim"), "untouched");
        EXPECT_EQ(read_file(t.path() / "data.json"), "{\n  \"v\": 1\n}");
        EXPECT_FALSE(fs::exists(fs::symlink_status(t.path() / "data.json.tmp")));
        if (reader >= 0) {
            char b;
            EXPECT_EQ(::read(reader, &b, 1), 0) << "nothing went into the pipe";
            ::close(reader);
            reader = -1;
        }
    }
}

// Nested `depth` arrays around `inner`.
std::string nest(size_t depth, const std::string& inner = "") {
    return std::string(depth, '[') + inner + std::string(depth, ']');
}

TEST(DataStore, StoredFormIsWrittenWithoutRecursionAsTheLibraryWritesIt) {
    Json doc = Json::parse(R"({"b":[1,-2,3.5,1e300,true,null,"x\u0001\"\\/é"],"a":{"z":{},"y":[],"x":[[{}]]},
                              "":[{"k":"v","K":0}],"n":18446744073709551615})");
    EXPECT_EQ(stored_form(doc), nlohmann::json(doc).dump(2));
    for (const char* scalar : {"null", "0", "\"\"", "-0.5"}) EXPECT_EQ(stored_form(Json::parse(scalar)), scalar);

    Json deepest = parse_document(nest(kMaxJsonDepth, "1")).value();
    Result<std::string> at_bound = stored_form_within(deepest, kMaxDocumentBytes);
    ASSERT_TRUE(at_bound) << at_bound.message();
    EXPECT_EQ(*at_bound, nlohmann::json(deepest).dump(2));

    Json too_deep = Json::array({deepest});
    Result<std::string> refused = stored_form_within(too_deep, kMaxDocumentBytes);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.message(), too_deep_error());

    Result<std::string> big = stored_form_within(Json::parse(R"(["0123456789"])"), 10);
    ASSERT_FALSE(big);
    EXPECT_NE(big.message().find("larger than"), std::string::npos) << big.message();
}

TEST(DataStore, BigDocumentsRoundTrip) {
    TempFolder t;
    Json doc = Json::object();
    doc["clips"] = Json::array();
    std::string thumb(3 * 1024 * 1024, 'A');  // a large image thumbnail as base64 text
    for (int i = 0; i < 8; ++i) {
        thumb[i] = static_cast<char>('a' + i);
        doc["clips"].push_back({{"id", i}, {"type", "image"}, {"thumb", thumb}, {"text", "çã€😀"}});
    }
    for (int i = 0; i < 20000; ++i) doc["clips"].push_back({{"id", 100 + i}, {"type", "text"}});
    Json deep = Json::array();
    for (int i = 0; i < 200; ++i) deep = Json::array({deep});
    doc["deep"] = deep;

    ASSERT_TRUE(save_document(t.path(), doc));
    Result<Json> back = load_document(t.path());
    ASSERT_TRUE(back) << back.message();
    EXPECT_EQ(unordered(*back), unordered(doc));
}

// The commands, through the dispatcher, on the folder APPDATA names.
class DataCommands : public ::testing::Test {
protected:
    void SetUp() override {
        env.set("APPDATA", t.path().string());
        register_data_commands(table);
    }
    std::pair<bool, Json> invoke(const std::string& name, Json args) {
        std::pair<bool, Json> out{false, Json("no reply")};
        handle_invoke(table, app, Invocation{name, std::move(args), false, "main",
                                             [&](bool ok, const Json& v) { out = {ok, as_the_page_reads(v)}; }});
        return out;
    }

    TempFolder t;
    test::ScopedEnv env;
    test::FakeShell shell;
    StateRegistry states;
    App app{shell, states};
    CommandTable table;
};

TEST_F(DataCommands, FirstStartLoadsNullThenTheFirstSaveCreatesTheFolder) {
    auto [ok, v] = invoke("load_data", Json::object());
    EXPECT_TRUE(ok);
    EXPECT_TRUE(v.is_null());
    EXPECT_FALSE(fs::exists(t.path() / "DEVODUZOR"));

    Json data = Json::parse(R"({"version":1,"todos":[],"apps":[]})");
    auto saved = invoke("save_data", {{"data", data}, {"ignored", true}});
    EXPECT_TRUE(saved.first) << saved.second.dump();
    EXPECT_TRUE(saved.second.is_null());
    EXPECT_EQ(read_file(t.path() / "DEVODUZOR" / "data.json"), "{\n  \"apps\": [],\n  \"todos\": [],\n  \"version\": 1\n}");

    auto loaded = invoke("load_data", Json::object());
    EXPECT_TRUE(loaded.first);
    EXPECT_EQ(unordered(loaded.second), unordered(data));
}

TEST_F(DataCommands, SaveWithoutDataIsRejectedAndWritesNothing) {
    auto [ok, v] = invoke("save_data", Json::object());
    EXPECT_FALSE(ok);
    EXPECT_EQ(v, Json(missing_argument_error("save_data", "data")));
    EXPECT_FALSE(fs::exists(t.path() / "DEVODUZOR"));
}

TEST_F(DataCommands, SaveTakesAnyValueEvenNull) {
    auto [ok, v] = invoke("save_data", {{"data", nullptr}});
    EXPECT_TRUE(ok);
    EXPECT_EQ(read_file(t.path() / "DEVODUZOR" / "data.json"), "null");
}

// What the shell does with the text a page sent.
Invocation from_page(const std::string& name, const std::string& args_text, ReplyFn reply) {
    PageArguments read = read_page_arguments(args_text);
    Invocation inv{name, std::move(read.args), read.raw, "main", std::move(reply)};
    inv.refusal = std::move(read.refusal);
    return inv;
}

TEST_F(DataCommands, ArgumentsNestedTooDeepAreRefusedInOneLineAndNothingIsWritten) {
    ASSERT_TRUE(invoke("save_data", {{"data", {{"v", "old"}}}}).first);
    const fs::path file = t.path() / "DEVODUZOR" / "data.json";
    const std::string before = read_file(file);

    std::string deep_objects = "{\"data\":";  // 90 KB, 45,000 deep
    for (int i = 0; i < 45000; ++i) deep_objects += "{\"\":";
    deep_objects += "0" + std::string(45001, '}');
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"objects 45,000 deep", deep_objects},
        {"arrays 100,000 deep", "{\"data\":" + nest(100000) + "}"},
        {"one level past the bound", "{\"data\":" + nest(kMaxJsonDepth) + "}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::pair<bool, Json> out{true, Json("no reply")};
        handle_invoke(table, app, from_page("save_data", c.text, [&](bool ok, const Json& v) { out = {ok, v}; }));
        EXPECT_FALSE(out.first);
        EXPECT_EQ(out.second, Json(invalid_argument_error("save_data", "data", too_deep_error())));
        EXPECT_EQ(read_file(file), before);
        EXPECT_FALSE(fs::exists(t.path() / "DEVODUZOR" / "data.json.tmp"));
    }
    // At the bound the document is saved, and read back.
    std::pair<bool, Json> out;
    handle_invoke(table, app, from_page("save_data", "{\"data\":" + nest(kMaxJsonDepth - 1) + "}",
                                        [&](bool ok, const Json& v) { out = {ok, v}; }));
    EXPECT_TRUE(out.first) << out.second;
    auto loaded = invoke("load_data", Json::object());
    ASSERT_TRUE(loaded.first) << loaded.second;
    EXPECT_EQ(loaded.second.dump(), nest(kMaxJsonDepth - 1));
}

TEST_F(DataCommands, ASaveWhoseStoredFormWouldPassTheCapWritesNothing) {
    ASSERT_TRUE(invoke("save_data", {{"data", {{"v", "old"}}}}).first);
    const fs::path file = t.path() / "DEVODUZOR" / "data.json";
    const std::string before = read_file(file);
    // 140 KB sent, but each of the 70,000 numbers at the bottom stands on a
    // line of its own behind 1,020 spaces: about 70 MB indented.
    std::string leaves = "0";
    for (int i = 1; i < 70000; ++i) leaves += ",0";
    std::pair<bool, Json> out;
    handle_invoke(table, app, from_page("save_data", "{\"data\":" + nest(kMaxJsonDepth - 2, leaves) + "}",
                                        [&](bool ok, const Json& v) { out = {ok, v}; }));
    EXPECT_FALSE(out.first);
    EXPECT_EQ(out.second, Json("cannot write data.json: the stored form would be larger than 64 MiB"));
    EXPECT_EQ(read_file(file), before);
}

TEST_F(DataCommands, ADocumentNestedTooDeepIsMovedAsideAndTheLoadSaysWhy) {
    const fs::path dir = t.path() / "DEVODUZOR";
    fs::create_directories(dir);
    const std::string deep = nest(100000);  // 200 KB
    write_file(dir / "data.json", deep);
    auto [ok, v] = invoke("load_data", Json::object());
    EXPECT_FALSE(ok);
    EXPECT_EQ(v, Json("cannot read data.json: " + too_deep_error() + "; it was moved to data.corrupt.json"));
    EXPECT_FALSE(fs::exists(dir / "data.json"));
    EXPECT_EQ(read_file(dir / "data.corrupt.json"), deep);
    // It is kept aside, so the page's next change is stored.
    EXPECT_TRUE(invoke("save_data", {{"data", {{"version", 1}}}}).first);
    EXPECT_EQ(read_file(dir / "data.corrupt.json"), deep);
}

TEST_F(DataCommands, AnUnpairedSurrogateFromThePageIsSavedAsAReplacementCharacter) {
    // JSON.stringify writes half an emoji as an escape of its lone surrogate.
    std::pair<bool, Json> out;
    handle_invoke(table, app,
                  from_page("save_data", R"({"data":{"notes":[{"title":"ok \ud83d","html":"\ud83d\ude00"}]}})",
                            [&](bool ok, const Json& v) { out = {ok, v}; }));
    ASSERT_TRUE(out.first) << out.second;
    auto loaded = invoke("load_data", Json::object());
    ASSERT_TRUE(loaded.first);
    EXPECT_EQ(loaded.second["notes"][0]["title"], "ok \xEF\xBF\xBD");
    EXPECT_EQ(loaded.second["notes"][0]["html"], "\xF0\x9F\x98\x80");

    // What is really not JSON is still a raw payload.
    handle_invoke(table, app,
                  from_page("save_data", R"({"data":"\ud83d)", [&](bool ok, const Json& v) { out = {ok, v}; }));
    EXPECT_FALSE(out.first);
    EXPECT_EQ(out.second, Json(raw_payload_error("save_data", "data")));
}

TEST_F(DataCommands, AnUnreadableDocumentFailsTheLoadWithItsReason) {
    fs::create_directories(t.path() / "DEVODUZOR" / "data.json");
    auto [ok, v] = invoke("load_data", Json::object());
    EXPECT_FALSE(ok);
    ASSERT_TRUE(v.is_string());
    EXPECT_NE(v.get<std::string>().find("directory"), std::string::npos) << v;
}

// Root reads a file whatever its mode. While this lives, the calling thread
// (capabilities are per thread) works without the two capabilities that
// pass over file permissions, so a mode of 000 refuses it as it refuses
// any user; it gives them back at the end.
class WithoutPermissionOverride {
public:
    WithoutPermissionOverride() {
        if (::syscall(SYS_capget, &header_, saved_) != 0) return;
        __user_cap_data_struct lowered[2] = {saved_[0], saved_[1]};
        lowered[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        active_ = ::syscall(SYS_capset, &header_, lowered) == 0;
    }
    ~WithoutPermissionOverride() {
        if (active_) ::syscall(SYS_capset, &header_, saved_);
    }

private:
    __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved_[2]{};
    bool active_ = false;
};

TEST_F(DataCommands, ADocumentThatCannotBeReadIsNeverSavedOver) {
    const fs::path dir = t.path() / "DEVODUZOR";
    const fs::path file = dir / "data.json";
    std::string leaves = "0";  // 140 KB as written, about 70 MB in the stored form
    for (int i = 1; i < 70000; ++i) leaves += ",0";
    const std::string tasks = R"({"todos":[{"id":1,"text":"a"},{"id":2,"text":"b"},{"id":3,"text":"c"}],"version":1})";
    const std::string big = R"({"clips":[")" + std::string(kMaxDocumentBytes, 'A') + R"("],"version":1})";
    const struct {
        const char* name;
        std::string bytes;
        unsigned mode;
        std::string error;
    } cases[] = {
        {"permission denied", tasks, 0000, "cannot read data.json: Permission denied (os error 13)"},
        {"more than 64 MiB on disk", big, 0600, "cannot read data.json: it is larger than 64 MiB"},
        {"more than 64 MiB once stored", "{\"deep\":" + nest(kMaxJsonDepth - 2, leaves) + "}", 0600,
         "cannot read data.json: it is larger than 64 MiB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::create_directories(dir);
        write_file(file, c.bytes);
        ASSERT_EQ(::chmod(file.c_str(), c.mode), 0);
        {
            WithoutPermissionOverride as_a_user;
            if (c.mode == 0000) {
                const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
                if (fd >= 0) ::close(fd);
                if (fd >= 0) GTEST_SKIP() << "cannot drop the right to read";
            }
            auto [ok, v] = invoke("load_data", Json::object());
            EXPECT_FALSE(ok);
            EXPECT_EQ(v.is_string() ? v.get<std::string>() : v.dump().substr(0, 200), c.error);
            // The page goes on with empty lists; a change must not replace the file.
            for (int i = 0; i < 2; ++i) {
                auto saved = invoke("save_data", {{"data", {{"version", 1}, {"todos", {{{"id", 9}}}}}}});
                EXPECT_FALSE(saved.first);
                EXPECT_EQ(saved.second,
                          Json("cannot write data.json: the stored one could not be read, so it is kept as it is"));
            }
        }
        EXPECT_TRUE(read_file(file) == c.bytes) << "the user's file is kept, byte for byte";
        EXPECT_EQ(test::mode_of(file), c.mode);
        EXPECT_FALSE(fs::exists(dir / "data.corrupt.json"));
        EXPECT_FALSE(fs::exists(dir / "data.json.tmp"));
        fs::remove_all(dir);
    }

    // Once a load reads it again (the permission given back), saves go on.
    fs::create_directories(dir);
    write_file(file, tasks);
    ::chmod(file.c_str(), 0000);
    {
        WithoutPermissionOverride as_a_user;
        EXPECT_FALSE(invoke("load_data", Json::object()).first);
        ::chmod(file.c_str(), 0600);
        auto loaded = invoke("load_data", Json::object());
        ASSERT_TRUE(loaded.first) << loaded.second;
        EXPECT_EQ(loaded.second.dump(), tasks);
    }
    EXPECT_TRUE(invoke("save_data", {{"data", {{"version", 1}}}}).first);
    EXPECT_EQ(read_file(file), "{\n  \"version\": 1\n}");
}

// The page is sent the file's own text, which it reads as the same value.
TEST(DataStore, LoadAsTextIsTheFileItselfOrNull) {
    const struct {
        const char* name;
        std::string bytes;
        const char* text;  // nullptr: the file itself
    } cases[] = {
        {"stored form", "{\n  \"notes\": [\n    {\n      \"html\": \"<b>ol\u00e1</b> \u2713 \U0001F600\"\n    }\n  ]\n}", nullptr},
        {"repeated member", R"({"todos":[],"v":1,"todos":[1]})", nullptr},
        {"white space around", " \n[1, 2.5e3, -0.0]\r\n ", nullptr},
        {"not a document", "{", "null"},
        {"invalid UTF-8", "{\"a\":\"\xFF\"}", "null"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder t;
        write_file(t.path() / "data.json", c.bytes);
        Result<std::string> text = load_document_text(t.path());
        ASSERT_TRUE(text) << text.message();
        EXPECT_EQ(*text, c.text ? std::string(c.text) : c.bytes);
    }
    TempFolder none;
    EXPECT_EQ(*load_document_text(none.path()), "null");
}

// A document of notes as a user's data.json holds them: bodies of 100 KB
// in accented, emoji and Japanese text, with markup and escapes.
Json document_of_notes(int count) {
    Json doc = {{"version", 1}, {"todos", Json::array()}, {"notes", Json::array()}};
    const std::string pieces[] = {"<div>reunião às 9h, ação: revisão</div>", "<p>\u2713 feito \U0001F600</p>",
                                  "<div>plain ascii line</div>", "<b>\\ \" \n \t</b>", "<div>日本語のメモ</div>"};
    for (int i = 0; i < count; ++i) {
        std::string html;
        while (html.size() < 100 * 1024) html += pieces[(i + html.size()) % 5];
        doc["notes"].push_back({{"id", 1000 + i}, {"title", i % 2 ? "Nota " + std::to_string(i) : ""}, {"html", html},
                                {"pinned", i == 3}, {"created", 5}, {"updated", 6 + i}});
    }
    return doc;
}

// Loading a large document and saving it back, as the page does after a
// change elsewhere, writes every note body back byte for byte, though the
// page was sent only a head of each.
TEST_F(DataCommands, ALargeDocumentLoadedAndSavedBackKeepsEveryNoteBody) {
    const Json doc = document_of_notes(16);
    ASSERT_TRUE(save_document(t.path() / "DEVODUZOR", doc));
    const fs::path file = t.path() / "DEVODUZOR" / "data.json";
    const std::string stored = read_file(file);

    auto loaded = invoke("load_data", Json::object());
    ASSERT_TRUE(loaded.first) << loaded.second.dump().substr(0, 200);
    ASSERT_EQ(loaded.second["notes"].size(), doc["notes"].size());
    for (size_t i = 0; i < doc["notes"].size(); ++i) {
        const Json& sent = loaded.second["notes"][i];
        const std::string& body = doc["notes"][i]["html"].get_ref<const std::string&>();
        EXPECT_FALSE(sent.contains("html")) << "note " << i;
        const std::string& head = sent["head"].get_ref<const std::string&>();
        EXPECT_LE(head.size(), kNoteHeadBytes);
        EXPECT_EQ(body.compare(0, head.size(), head), 0) << "the head is the start of the body";
        EXPECT_EQ(sent["cut"], true);
        for (const char* member : {"id", "title", "pinned", "created", "updated"}) EXPECT_EQ(sent[member], doc["notes"][i][member]);
    }
    EXPECT_LT(loaded.second.dump().size(), stored.size() / 10) << "the bodies stay out of the reply";

    // The page sends back what it was sent, with a new task.
    loaded.second["todos"].push_back({{"id", 1}, {"text", "nova"}});
    ASSERT_TRUE(invoke("save_data", {{"data", loaded.second}}).first);
    Json back = parse_document(read_file(file)).value();
    ASSERT_EQ(back["notes"].size(), doc["notes"].size());
    for (size_t i = 0; i < doc["notes"].size(); ++i)
        EXPECT_TRUE(back["notes"][i]["html"] == doc["notes"][i]["html"]) << "note " << i;
    back["todos"] = Json::array();
    EXPECT_EQ(stored_form(back), stored);
}

// A body asked for by its reference is the stored one, before and after
// saves; a reference from an earlier load is refused, and a save that
// carries one writes nothing.
TEST_F(DataCommands, ABodyAskedForIsTheStoredOneAndAStaleReferenceIsRefused) {
    const Json doc = document_of_notes(3);
    ASSERT_TRUE(save_document(t.path() / "DEVODUZOR", doc));
    const fs::path file = t.path() / "DEVODUZOR" / "data.json";
    auto first = invoke("load_data", Json::object());
    ASSERT_TRUE(first.first);
    const Json refs = {first.second["notes"][0]["bodyRef"], first.second["notes"][1]["bodyRef"],
                       first.second["notes"][2]["bodyRef"]};
    for (int i = 0; i < 3; ++i) {
        auto body = invoke("load_note", {{"ref", refs[i]}});
        ASSERT_TRUE(body.first) << body.second.dump();
        EXPECT_TRUE(body.second == doc["notes"][i]["html"]) << "note " << i;
    }
    // A save between two asks, as when the page saves while a body is on its way.
    ASSERT_TRUE(invoke("save_data", {{"data", first.second}}).first);
    auto again = invoke("load_note", {{"ref", refs[2]}});
    ASSERT_TRUE(again.first);
    EXPECT_TRUE(again.second == doc["notes"][2]["html"]);

    for (const Json& bad : {Json("9.0"), Json(""), Json("1"), Json("1.99"), Json("1.0x"), Json(refs[0].get<std::string>() + "0")}) {
        SCOPED_TRACE(bad.dump());
        EXPECT_FALSE(invoke("load_note", {{"ref", bad}}).first);
    }
    EXPECT_FALSE(invoke("load_note", {{"ref", 1}}).first);

    // Loaded again: the first load's references name nothing.
    const std::string before = read_file(file);
    ASSERT_TRUE(invoke("load_data", Json::object()).first);
    EXPECT_FALSE(invoke("load_note", {{"ref", refs[0]}}).first);
    auto stale = invoke("save_data", {{"data", first.second}});
    EXPECT_FALSE(stale.first);
    EXPECT_EQ(stale.second, Json("cannot write data.json: a note's body is not known here (it was loaded before the last load)"));
    EXPECT_EQ(read_file(file), before);
}

// What the page sends for each note after a change: the stored body by
// reference, a body of its own, or nothing for a deleted note.
TEST_F(DataCommands, ASaveMergesNotesSentByReferenceWithTheOnesTheBodiesOfWhichChanged) {
    const Json doc = document_of_notes(4);
    ASSERT_TRUE(save_document(t.path() / "DEVODUZOR", doc));
    const fs::path file = t.path() / "DEVODUZOR" / "data.json";
    auto loaded = invoke("load_data", Json::object());
    ASSERT_TRUE(loaded.first);
    const Json& sent = loaded.second["notes"];
    const auto by_ref = [&](int i) {
        return Json{{"id", sent[i]["id"]}, {"title", sent[i]["title"]}, {"pinned", sent[i]["pinned"]},
                    {"created", sent[i]["created"]}, {"updated", sent[i]["updated"]}, {"bodyRef", sent[i]["bodyRef"]}};
    };
    Json edited = by_ref(1);
    edited.erase("bodyRef");
    edited["html"] = "<p>nova versão \U0001F600</p>";
    edited["title"] = "Editada";
    Json retitled = by_ref(2);
    retitled["title"] = "Só o título";
    const Json fresh = {{"id", 77}, {"title", ""}, {"html", "<b>nova</b>"}, {"pinned", false}, {"created", 7}, {"updated", 7}};
    // Note 3 was deleted.
    Json data = {{"version", 1}, {"notes", {by_ref(0), edited, retitled, fresh}}};
    ASSERT_TRUE(invoke("save_data", {{"data", data}}).first);

    Json back = parse_document(read_file(file)).value();
    ASSERT_EQ(back["notes"].size(), 4u);
    EXPECT_EQ(unordered(back["notes"][0]), unordered(doc["notes"][0])) << "sent by reference: as stored";
    EXPECT_EQ(back["notes"][1]["html"], "<p>nova versão \U0001F600</p>");
    EXPECT_EQ(back["notes"][1]["title"], "Editada");
    EXPECT_EQ(back["notes"][2]["html"], doc["notes"][2]["html"]);
    EXPECT_EQ(back["notes"][2]["title"], "Só o título");
    EXPECT_EQ(unordered(back["notes"][3]), unordered(fresh));
    for (const Json& n : back["notes"]) EXPECT_FALSE(n.contains("bodyRef") || n.contains("head") || n.contains("cut"));
    EXPECT_EQ(read_file(file).find("Nota 3"), std::string::npos) << "the deleted note stays deleted";

    // Saved again with the same references: nothing changes.
    const std::string once = read_file(file);
    ASSERT_TRUE(invoke("save_data", {{"data", data}}).first);
    EXPECT_EQ(read_file(file), once);
}

// The bodies a save writes are the program's only copy: a save that fails
// (the folder in the way, a reference unknown after others were taken, the
// same reference twice) leaves every body to the next save.
TEST_F(DataCommands, EveryBodyOutlivesAFailedSaveAndAReferenceSentTwice) {
    const Json doc = document_of_notes(3);
    const fs::path dir = t.path() / "DEVODUZOR";
    ASSERT_TRUE(save_document(dir, doc));
    auto loaded = invoke("load_data", Json::object());
    ASSERT_TRUE(loaded.first);
    const Json sent = loaded.second;

    Json unknown_last = sent;
    unknown_last["notes"].push_back({{"id", 9}, {"bodyRef", "77.0"}});
    EXPECT_FALSE(invoke("save_data", {{"data", unknown_last}}).first);

    // The document's place taken by a folder: the write fails after the bodies were put in.
    fs::rename(dir / "data.json", t.path() / "aside.json");
    fs::create_directory(dir / "data.json");
    EXPECT_FALSE(invoke("save_data", {{"data", sent}}).first);
    fs::remove(dir / "data.json");

    Json twice = sent;
    twice["notes"].push_back(sent["notes"][1]);
    twice["notes"].back()["id"] = 5;
    ASSERT_TRUE(invoke("save_data", {{"data", twice}}).first);
    ASSERT_TRUE(invoke("save_data", {{"data", twice}}).first) << "saved twice: the bodies came back after the first";
    Json back = parse_document(read_file(dir / "data.json")).value();
    ASSERT_EQ(back["notes"].size(), 4u);
    for (size_t i = 0; i < 3; ++i) EXPECT_TRUE(back["notes"][i]["html"] == doc["notes"][i]["html"]) << "note " << i;
    EXPECT_TRUE(back["notes"][3]["html"] == doc["notes"][1]["html"]);
    for (size_t i = 0; i < 3; ++i) {
        auto body = invoke("load_note", {{"ref", sent["notes"][i]["bodyRef"]}});
        ASSERT_TRUE(body.first);
        EXPECT_TRUE(body.second == doc["notes"][i]["html"]) << "note " << i;
    }
}

// Notes the page reads with a repeated, missing or odd id, or a reference
// written in the file itself: every body a note is sent by reference for
// comes back as its own, and no reference reaches the page but the ones of
// this load.
TEST_F(DataCommands, NotesWithRepeatedOrMissingIdsKeepTheirOwnBodies) {
    fs::create_directories(t.path() / "DEVODUZOR");
    write_file(t.path() / "DEVODUZOR" / "data.json",
               R"({"notes":[{"id":1,"html":"<p>primeira</p>"},{"id":1,"html":"<p>segunda, mesmo id</p>"},)"
               R"({"html":"<p>sem id</p>"},{"id":"1","html":"<p>id em texto</p>"},{"id":2,"bodyRef":"1.0"},)"
               R"({"id":3,"html":"<p>á</p>","html":"<p>repetido: vale o último</p>"},"não é nota"]})");
    auto loaded = invoke("load_data", Json::object());
    ASSERT_TRUE(loaded.first) << loaded.second.dump();
    const Json& sent = loaded.second["notes"];
    ASSERT_EQ(sent.size(), 7u);
    const struct {
        size_t index;
        const char* body;  // nullptr: sent as it is, without a reference
    } cases[] = {{0, "<p>primeira</p>"}, {1, "<p>segunda, mesmo id</p>"}, {2, nullptr}, {3, nullptr},
                 {4, nullptr}, {5, "<p>repetido: vale o último</p>"}};
    std::set<std::string> refs;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        const Json& n = sent[c.index];
        if (!c.body) {
            EXPECT_FALSE(n.contains("bodyRef"));
            continue;
        }
        EXPECT_FALSE(n.contains("html"));
        refs.insert(n["bodyRef"].get<std::string>());
        auto body = invoke("load_note", {{"ref", n["bodyRef"]}});
        ASSERT_TRUE(body.first);
        EXPECT_EQ(body.second, c.body);
    }
    EXPECT_EQ(refs.size(), 3u) << "one reference per note, never shared";

    // The page renumbers the second note 1 and sends both by reference.
    Json data = {{"notes", {{{"id", 1}, {"bodyRef", sent[0]["bodyRef"]}}, {{"id", 99}, {"bodyRef", sent[1]["bodyRef"]}}}}};
    ASSERT_TRUE(invoke("save_data", {{"data", data}}).first);
    Json back = parse_document(read_file(t.path() / "DEVODUZOR" / "data.json")).value();
    EXPECT_EQ(back["notes"][0]["html"], "<p>primeira</p>");
    EXPECT_EQ(back["notes"][1]["html"], "<p>segunda, mesmo id</p>");
}

// The head sent for a title: the whole of a short body, else at most
// kNoteHeadBytes ending on a whole character.
TEST_F(DataCommands, TheHeadOfABodyEndsOnAWholeCharacter) {
    const std::string long_accents = [] {
        std::string s = "x";
        while (s.size() < 3 * kNoteHeadBytes) s += "çã\U0001F600";
        return s;
    }();
    const struct {
        const char* name;
        std::string body;
        bool cut;
    } cases[] = {{"empty", "", false}, {"short", "<p>olá</p>", false},
                 {"exactly the head", std::string(kNoteHeadBytes, 'a'), false},
                 {"one byte more", std::string(kNoteHeadBytes + 1, 'a'), true}, {"accents and emoji", long_accents, true}};
    Json doc = {{"notes", Json::array()}};
    for (size_t i = 0; i < std::size(cases); ++i) doc["notes"].push_back({{"id", i}, {"html", cases[i].body}});
    ASSERT_TRUE(save_document(t.path() / "DEVODUZOR", doc));
    auto loaded = invoke("load_data", Json::object());
    ASSERT_TRUE(loaded.first);
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        const Json& n = loaded.second["notes"][i];
        const std::string& head = n["head"].get_ref<const std::string&>();
        EXPECT_EQ(n["cut"], cases[i].cut);
        if (!cases[i].cut) EXPECT_EQ(head, cases[i].body);
        else {
            EXPECT_GT(head.size(), kNoteHeadBytes - 4);
            EXPECT_LE(head.size(), kNoteHeadBytes);
            EXPECT_EQ(cases[i].body.compare(0, head.size(), head), 0);
        }
    }
}

// Clip pictures are sent by reference like note bodies: each comes by
// load_clip_picture, and every picture and body is written back byte for
// byte by a save that sends them by reference, after a failed save too; a
// reference from an earlier load is refused and writes nothing.
TEST_F(DataCommands, ClipPicturesAreSentByReferenceAndWrittenBackByteForByte) {
    Json doc = document_of_notes(2);
    doc["clips"] = Json::array();
    for (int i = 0; i < 6; ++i) {
        std::string picture = "data:image/jpeg;base64,";
        while (picture.size() < 30000) picture += "/9j/4AAQSkZJRgABAQ" + std::to_string(i);
        doc["clips"].push_back({{"id", 20 + i}, {"type", "image"}, {"text", ""}, {"thumb", picture}, {"w", 480}, {"h", 360}});
    }
    doc["clips"].push_back({{"id", 30}, {"type", "text"}, {"text", "só texto"}});
    doc["clips"].push_back({{"id", 31}, {"type", "image"}, {"thumbRef", "1.0"}});  // a reference in the file names nothing
    doc["clips"].push_back({{"type", "image"}, {"thumb", "data:image/png;base64,AAAA"}});  // no id: the page gives it one
    doc["clips"].push_back("não é clip");
    const fs::path dir = t.path() / "DEVODUZOR";
    ASSERT_TRUE(save_document(dir, doc));
    Json expected = doc;
    expected["clips"][7].erase("thumbRef");
    const std::string stored = stored_form(expected);

    auto loaded = invoke("load_data", Json::object());
    ASSERT_TRUE(loaded.first);
    const Json sent = loaded.second;
    EXPECT_LT(sent.dump().size(), 40000u) << "neither bodies nor pictures are in the reply";
    std::set<std::string> refs;
    for (size_t i = 0; i < doc["clips"].size(); ++i) {
        SCOPED_TRACE(i);
        const Json& c = sent["clips"][i];
        const Json& was = doc["clips"][i];
        if (!was.is_object() || !was.contains("thumb")) {
            EXPECT_FALSE(c.is_object() && c.contains("thumbRef"));
            continue;
        }
        EXPECT_FALSE(c.contains("thumb"));
        refs.insert(c["thumbRef"].get<std::string>());
        auto picture = invoke("load_clip_picture", {{"ref", c["thumbRef"]}});
        ASSERT_TRUE(picture.first) << picture.second.dump();
        EXPECT_TRUE(picture.second == was["thumb"]);
    }
    EXPECT_EQ(refs.size(), 7u);
    EXPECT_FALSE(invoke("load_clip_picture", {{"ref", "1.99"}}).first);

    // A failed save (the document's place taken by a folder) lends nothing away.
    fs::rename(dir / "data.json", t.path() / "aside.json");
    fs::create_directory(dir / "data.json");
    EXPECT_FALSE(invoke("save_data", {{"data", sent}}).first);
    fs::remove(dir / "data.json");

    // Saved back as sent, the same clip twice: byte for byte as stored, and the copy too.
    Json twice = sent;
    twice["clips"].push_back(sent["clips"][2]);
    ASSERT_TRUE(invoke("save_data", {{"data", sent}}).first);
    EXPECT_EQ(read_file(dir / "data.json"), stored);
    ASSERT_TRUE(invoke("save_data", {{"data", twice}}).first);
    Json back = parse_document(read_file(dir / "data.json")).value();
    EXPECT_TRUE(back["clips"].back()["thumb"] == doc["clips"][2]["thumb"]);
    back["clips"].erase(back["clips"].size() - 1);
    EXPECT_EQ(stored_form(back), stored);

    // Loaded again: the first load's references name nothing.
    ASSERT_TRUE(invoke("load_data", Json::object()).first);
    const std::string before = read_file(dir / "data.json");
    EXPECT_FALSE(invoke("load_clip_picture", {{"ref", sent["clips"][0]["thumbRef"]}}).first);
    Json stale = sent;
    stale["notes"] = Json::array();
    auto refused = invoke("save_data", {{"data", stale}});
    EXPECT_FALSE(refused.first);
    EXPECT_EQ(refused.second, Json("cannot write data.json: a clip's picture is not known here (it was loaded before the last load)"));
    EXPECT_EQ(read_file(dir / "data.json"), before);
}

// Every file under `dir` whose bytes hold `text`.
std::vector<std::string> files_holding(const fs::path& dir, const std::string& text) {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file() && read_file(e.path()).find(text) != std::string::npos)
            out.push_back(fs::relative(e.path(), dir).string());
    return out;
}

TEST_F(DataCommands, DragCopiesLiveOnlyWhileTheirClipsDo) {
    register_files_commands(table);
    const fs::path dir = t.path() / "DEVODUZOR";
    const fs::path drag = dir / "drag";
    auto clip = [](uint64_t id, const std::string& type, const std::string& text) {
        return Json{{"id", id}, {"type", type}, {"text", text}, {"fav", false}, {"ts", 1}};
    };
    auto save = [&](Json clips) {
        auto r = invoke("save_data", {{"data", {{"version", 1}, {"clips", std::move(clips)}}}});
        ASSERT_TRUE(r.first) << r.second.dump();
    };
    auto prepare = [&](uint64_t id, const std::string& kind, const std::string& content) {
        auto r = invoke("prepare_drag_file", {{"kind", kind}, {"id", id}, {"content", content}});
        ASSERT_TRUE(r.first) << r.second.dump();
    };
    auto names = [&] {
        std::set<std::string> out;
        for (const auto& e : fs::directory_iterator(drag)) out.insert(e.path().filename().string());
        return out;
    };

    ASSERT_TRUE(invoke("load_data", Json::object()).first);
    const std::string picture = "data:image/png;base64,iVBORw==";
    save(Json::array({clip(11, "text", "senha-um"), clip(12, "link", "https://exemplo.test/dois"),
                      clip(13, "image", ""), clip(14, "text", "favorita")}));
    prepare(11, "text", "senha-um");
    prepare(12, "link", "https://exemplo.test/dois");
    prepare(13, "image", picture);
    prepare(14, "text", "favorita");
    // What else sits in the folder is not a copy of ours: a file of another
    // name stays, a link under a copy's name goes without its target.
    write_file(drag / "notes.txt", "not a copy");
    write_file(t.path() / "victim", "keep");
    fs::create_symlink(t.path() / "victim", drag / "morvek-99.txt");

    struct Step {
        const char* what;
        std::vector<uint64_t> kept;
        std::set<std::string> files;
    };
    const Step steps[] = {
        {"one clip deleted", {12, 13, 14}, {"morvek-12.url", "morvek-13.png", "morvek-14.txt", "notes.txt"}},
        {"the history cleared, a favourite kept", {14}, {"morvek-14.txt", "notes.txt"}},
    };
    std::map<uint64_t, Json> all = {{11, clip(11, "text", "senha-um")},
                                    {12, clip(12, "link", "https://exemplo.test/dois")},
                                    {13, clip(13, "image", "")},
                                    {14, clip(14, "text", "favorita")}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        Json clips = Json::array();
        for (uint64_t id : s.kept) clips.push_back(all[id]);
        save(clips);
        EXPECT_EQ(names(), s.files);
    }
    EXPECT_EQ(read_file(t.path() / "victim"), "keep");
    EXPECT_EQ(files_holding(dir, "senha-um"), std::vector<std::string>{}) << "the cleared text is nowhere";
    EXPECT_EQ(files_holding(dir, "exemplo.test"), std::vector<std::string>{});

    // The next start: copies with no clip, and what a write cut short left,
    // go before the page asks for any; a failed save removes nothing.
    write_file(drag / "morvek-15.txt", "sem clip");
    write_file(drag / ".morvek-14.txt.AbC123", "favo");
    ASSERT_TRUE(invoke("load_data", Json::object()).first);
    EXPECT_EQ(names(), (std::set<std::string>{"morvek-14.txt", "notes.txt"}));
    write_file(drag / "morvek-16.txt", "de um clip ainda não salvo");
    auto refused = invoke("save_data", {{"data", Json::array({std::string(1, '\xff')})}});
    ASSERT_FALSE(refused.first);
    EXPECT_TRUE(fs::exists(drag / "morvek-16.txt"));
    // Dragging still works after all this.
    prepare(14, "text", "favorita");
    EXPECT_EQ(read_file(drag / "morvek-14.txt"), "favorita");
}

}  // namespace
}  // namespace dz

namespace dz {
namespace {

using std::chrono::milliseconds;

// A data folder on a small disk: a tmpfs of its own where this process may
// mount one. fill() leaves no room: it fills the tmpfs up, or, where there
// is none, sets a file size limit that refuses any file past a few bytes
// (SIGXFSZ ignored, so the write fails with EFBIG). make_room() gives the
// space back.
class FullFolder {
public:
    explicit FullFolder(const fs::path& dir) : dir_(dir) {
        fs::create_directories(dir_);
        mounted_ = ::mount("tmpfs", dir_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=256k,mode=0700") == 0;
    }
    void fill() {
        if (mounted_) {
            fill_up();
            return;
        }
        limited_ = true;
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit low = saved_;
        low.rlim_cur = 8;
        ::setrlimit(RLIMIT_FSIZE, &low);
    }
    ~FullFolder() {
        make_room();
        if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
    }
    FullFolder(const FullFolder&) = delete;
    FullFolder& operator=(const FullFolder&) = delete;

    bool on_tmpfs() const { return mounted_; }
    void make_room() {
        std::error_code ec;
        if (mounted_) fs::remove(dir_ / "filler", ec);
        if (limited_) {
            ::setrlimit(RLIMIT_FSIZE, &saved_);
            std::signal(SIGXFSZ, old_handler_);
            limited_ = false;
        }
    }

private:
    void fill_up() {
        int fd = ::open((dir_ / "filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        const std::string block(4096, 'f');
        while (::write(fd, block.data(), block.size()) > 0) {
        }
        EXPECT_EQ(errno, ENOSPC);
        ::close(fd);
    }

    fs::path dir_;
    bool mounted_ = false;
    bool limited_ = false;
    struct rlimit saved_ {};
    void (*old_handler_)(int) = SIG_DFL;
};

// The data commands with a SaveRetry whose pauses run on a clock of the
// test's own: a retry runs only when the test lets its pause pass.
class RefusedSaves : public DataCommands {
protected:
    void SetUp() override {
        DataCommands::SetUp();
        retry = &states.manage(std::make_unique<SaveRetry>(
            [this](milliseconds pause, std::function<void()> fn) { due.emplace_back(pause, std::move(fn)); },
            [this] { shell.emit("data_saved", Json(nullptr)); },
            [this] { shell.emit("data_recovered", Json(nullptr)); }));
        env.set("XDG_RUNTIME_DIR", runtime.string());
        env.set("XDG_CACHE_HOME", (t.path() / "cache").string());
        fs::create_directories(runtime);
        fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
    }
    // Lets the one pause waiting pass; gives its length.
    milliseconds pass_pause() {
        EXPECT_EQ(due.size(), 1u);
        if (due.empty()) return milliseconds(0);
        auto [pause, fn] = std::move(due.front());
        due.erase(due.begin());
        fn();
        return pause;
    }
    std::string stored() { return read_file(dir / "data.json"); }
    size_t told_saved() const { return shell.events_named("data_saved").size(); }
    size_t told_recovered() const { return shell.events_named("data_recovered").size(); }

    const fs::path dir = t.path() / "DEVODUZOR";
    const fs::path runtime = t.path() / "run";
    SaveRetry* retry = nullptr;
    std::vector<std::pair<milliseconds, std::function<void()>>> due;
};

TEST_F(RefusedSaves, ARefusedSaveIsTriedAgainWithGrowingPausesUntilItLandsUnasked) {
    const Json old_doc = Json::parse(R"({"todos":[{"text":"antiga"}],"version":1})");
    const Json new_doc = Json::parse(R"({"todos":[{"text":"antiga"},{"text":"comprar pão"}],"version":1})");
    FullFolder full(dir);
    ASSERT_TRUE(invoke("save_data", {{"data", old_doc}}).first);
    full.fill();
    SCOPED_TRACE(full.on_tmpfs() ? "a full tmpfs" : "a file size limit");

    auto refused = invoke("save_data", {{"data", new_doc}});
    EXPECT_FALSE(refused.first);
    EXPECT_EQ(refused.second, Json("cannot write data.json.tmp: " +
                                   system_error_text(full.on_tmpfs() ? ENOSPC : EFBIG)));
    EXPECT_EQ(stored(), stored_form(old_doc)) << "the stored document stays whole";
    EXPECT_FALSE(fs::exists(dir / "data.json.tmp"));
    // A page started again meanwhile gets the document the disk refused.
    auto loaded = invoke("load_data", Json::object());
    ASSERT_TRUE(loaded.first);
    EXPECT_EQ(unordered(loaded.second), unordered(new_doc));

    // Still full: each retry is refused and waits twice as long, up to the cap.
    std::vector<milliseconds> pauses;
    for (int i = 0; i < 8; ++i) pauses.push_back(pass_pause());
    EXPECT_EQ(pauses, (std::vector<milliseconds>{milliseconds(1000), milliseconds(2000), milliseconds(4000),
                                                 milliseconds(8000), milliseconds(16000), milliseconds(30000),
                                                 milliseconds(30000), milliseconds(30000)}));
    EXPECT_EQ(stored(), stored_form(old_doc));
    EXPECT_EQ(told_saved(), 0u);

    // Room again: the next retry writes it, with no save asked for, and says so once.
    full.make_room();
    EXPECT_EQ(pass_pause(), milliseconds(30000));
    EXPECT_EQ(stored(), stored_form(new_doc));
    EXPECT_EQ(told_saved(), 1u);
    EXPECT_TRUE(due.empty()) << "nothing more is tried";
    EXPECT_FALSE(retry->kept());
}

// However the space comes back, the refused document lands once and the
// page hears it once: by a retry, by the try the quit makes, or by a newer
// save, which replaces it.
TEST_F(RefusedSaves, TheKeptDocumentLandsByARetryTheQuitOrANewerSave) {
    struct Case {
        const char* name;
        std::function<void()> land;
        bool newer;
    };
    const Json newer = Json::parse(R"({"notes":[],"todos":[{"text":"mais nova"}],"version":1})");
    const Case cases[] = {
        {"a retry", [this] { pass_pause(); }, false},
        {"the quit", [this] { EXPECT_TRUE(retry->flush()); }, false},
        {"a newer save", [&] { EXPECT_TRUE(invoke("save_data", {{"data", newer}}).first); }, true},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        shell.events.clear();
        due.clear();
        const Json doc = Json::parse(R"({"todos":[{"text":"tarefa )" + std::to_string(++n) + R"("}],"version":1})");
        {
            FullFolder full(dir);
            full.fill();
            EXPECT_FALSE(invoke("save_data", {{"data", doc}}).first);
            EXPECT_FALSE(retry->flush()) << "still full";
            EXPECT_TRUE(retry->kept());
            full.make_room();
            c.land();
            EXPECT_EQ(stored(), stored_form(c.newer ? newer : doc));
            EXPECT_FALSE(retry->kept());
            EXPECT_EQ(told_saved(), 1u);
            // A retry still waiting finds nothing to write.
            for (auto& [pause, fn] : due) fn();
            EXPECT_EQ(stored(), stored_form(c.newer ? newer : doc));
            EXPECT_EQ(told_saved(), 1u);
        }
        fs::remove_all(dir);
    }
}

// A value that can never be written, or one refused because the stored
// document could not be read, is not kept: trying it again would change nothing.
TEST_F(RefusedSaves, OnlyARefusalByTheDiskIsTriedAgain) {
    Json deep = Json::array();
    for (int i = 0; i < 600; ++i) deep = Json::array({deep});
    EXPECT_FALSE(invoke("save_data", {{"data", {{"deep", deep}}}}).first);
    EXPECT_FALSE(retry->kept());
    EXPECT_TRUE(due.empty());
}

// A file's last-write time, set exactly: two files written one after the
// other may otherwise share one tick of the file system's clock.
void set_mtime(const fs::path& p, time_t sec) {
    struct timespec times[2] = {{sec, 0}, {sec, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0) << p;
}

// The quit finds the disk still full: the kept document goes to the
// runtime folder, else the cache folder, written as data.json is.
TEST_F(RefusedSaves, WhatTheQuitCannotWriteIsKeptOffTheFullDisk) {
    const Json doc = Json::parse(R"({"todos":[{"text":"comprar pão"}],"version":1})");
    const auto copies = recovery_copy_paths(data_dir());
    ASSERT_EQ(copies.size(), 2u);
    EXPECT_EQ(copies[0].parent_path(), runtime / "DEVODUZOR");
    EXPECT_EQ(copies[1].parent_path(), t.path() / "cache" / "DEVODUZOR");
    EXPECT_EQ(copies[0].filename(), copies[1].filename());
    {
        TempFolder other;
        EXPECT_NE(recovery_copy_paths(other.path() / "DEVODUZOR")[0], copies[0]) << "each data folder has its own";
    }

    FullFolder full(dir);
    full.fill();
    ASSERT_FALSE(invoke("save_data", {{"data", doc}}).first);
    ASSERT_FALSE(retry->flush());
    ASSERT_TRUE(retry->kept());
    // Where the copy goes does not depend on the data folder any more (and
    // a file size limit, where no tmpfs can be mounted, would refuse it too).
    full.make_room();

    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::optional<size_t> written;  // which copy; none: neither could be
    };
    const Case cases[] = {
        {"the runtime folder", [] {}, 0},
        {"a runtime folder that cannot be used",
         [&] {
             fs::remove_all(runtime);
             write_file(runtime, "a file in the way");
         },
         1},
        {"no runtime folder", [&] { env.set("XDG_RUNTIME_DIR", std::nullopt); }, 1},
        {"no folder at all",
         [&] {
             env.set("XDG_RUNTIME_DIR", std::nullopt);
             fs::remove_all(t.path() / "cache");
             write_file(t.path() / "cache", "a file in the way");
         },
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        Result<fs::path> kept = retry->keep_for_next_start(recovery_copy_paths(data_dir()));
        if (!c.written) {
            ASSERT_FALSE(kept);
            EXPECT_NE(kept.message().find("cannot create folder"), std::string::npos) << kept.message();
            continue;
        }
        ASSERT_TRUE(kept) << kept.message();
        EXPECT_EQ(*kept, copies[*c.written]);
        EXPECT_EQ(read_file(*kept), stored_form(doc));
        EXPECT_EQ(test::mode_of(*kept), 0600u);
        EXPECT_EQ(test::mode_of(kept->parent_path()), 0700u);
        EXPECT_FALSE(fs::exists(kept->string() + ".tmp"));
        fs::remove(*kept);
    }
    EXPECT_EQ(stored(), "") << "data.json was never written";
}

// The next start: a copy newer than data.json is written there, and the
// page hears so at its load; one that is older or not JSON is moved aside
// and data.json keeps what it holds.
TEST_F(RefusedSaves, TheNextStartTakesUpANewerCopyAndMovesAnyOtherAside) {
    const std::string stored_doc = stored_form(Json::parse(R"({"todos":[{"text":"no disco"}],"version":1})"));
    const Json copy_doc = Json::parse(R"({"todos":[{"text":"no disco"},{"text":"da cópia"}],"version":1})");
    struct Case {
        const char* name;
        std::optional<std::string> copy;  // the copy's bytes; none: no copy
        time_t copy_time;
        bool with_document;
        Recovery result;
        bool copy_stays_aside;
    };
    const time_t stored_time = 1'700'000'000;
    const Case cases[] = {
        {"newer", stored_form(copy_doc), stored_time + 60, true, Recovery::Landed, false},
        {"newer, with no data.json", stored_form(copy_doc), stored_time - 60, false, Recovery::Landed, false},
        {"older", stored_form(copy_doc), stored_time - 60, true, Recovery::None, true},
        {"as old", stored_form(copy_doc), stored_time, true, Recovery::None, true},
        {"not JSON", std::string("{\"todos\": [{\"text\": \"da c"), stored_time + 60, true, Recovery::None, true},
        {"none at all", std::nullopt, 0, true, Recovery::None, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        shell.events.clear();
        fs::remove_all(dir);
        fs::remove_all(runtime / "DEVODUZOR");
        fs::create_directories(dir);
        if (c.with_document) {
            write_file(dir / "data.json", stored_doc);
            set_mtime(dir / "data.json", stored_time);
        }
        const fs::path copy = recovery_copy_paths(data_dir())[0];
        const fs::path aside = copy.parent_path() / (copy.stem().string() + ".unused.json");
        if (c.copy) {
            fs::create_directories(copy.parent_path());
            write_file(copy, *c.copy);
            set_mtime(copy, c.copy_time);
        }

        EXPECT_EQ(take_up_recovery_copy(*retry, recovery_copy_paths(data_dir())), c.result);
        EXPECT_FALSE(fs::exists(copy));
        EXPECT_EQ(fs::exists(aside), c.copy_stays_aside);
        if (c.copy_stays_aside) {
            EXPECT_EQ(read_file(aside), *c.copy) << "set aside as it was";
        }
        if (c.result == Recovery::Landed) {
            EXPECT_EQ(stored(), stored_form(copy_doc));
        } else if (c.with_document) {
            EXPECT_EQ(stored(), stored_doc) << "good data are never replaced";
        }
        EXPECT_FALSE(retry->kept());
        EXPECT_TRUE(due.empty());

        auto loaded = invoke("load_data", Json::object());
        ASSERT_TRUE(loaded.first);
        if (c.result == Recovery::Landed) {
            EXPECT_EQ(unordered(loaded.second), unordered(copy_doc));
        }
        EXPECT_EQ(told_recovered(), c.result == Recovery::Landed ? 1u : 0u);
        invoke("load_data", Json::object());
        EXPECT_EQ(told_recovered(), c.result == Recovery::Landed ? 1u : 0u) << "said once";
    }
}

// Of two copies newer than data.json (one per folder), the newer is taken.
TEST_F(RefusedSaves, OfTwoCopiesTheNewerIsTakenUp) {
    const Json older = Json::parse(R"({"todos":[{"text":"antes"}],"version":1})");
    const Json newer = Json::parse(R"({"todos":[{"text":"depois"}],"version":1})");
    const auto copies = recovery_copy_paths(data_dir());
    for (bool runtime_newer : {true, false}) {
        SCOPED_TRACE(runtime_newer ? "the runtime folder's is newer" : "the cache folder's is newer");
        fs::remove_all(dir);
        for (size_t i = 0; i < 2; ++i) {
            fs::create_directories(copies[i].parent_path());
            const bool this_newer = (i == 0) == runtime_newer;
            write_file(copies[i], stored_form(this_newer ? newer : older));
            set_mtime(copies[i], this_newer ? 1'700'000'100 : 1'700'000'000);
        }
        EXPECT_EQ(take_up_recovery_copy(*retry, copies), Recovery::Landed);
        EXPECT_EQ(stored(), stored_form(newer));
        for (const auto& copy : copies) EXPECT_FALSE(fs::exists(copy));
        const fs::path& aside_of = copies[runtime_newer ? 1 : 0];
        EXPECT_EQ(read_file(aside_of.parent_path() / (aside_of.stem().string() + ".unused.json")), stored_form(older));
    }
}

// The disk is still full at the next start: the copy stays, the page loads
// it, and once it lands (by a retry or a newer save) the copy goes and the
// page hears so; a quit before that keeps the newest document in its place.
TEST_F(RefusedSaves, ACopyTheDiskStillRefusesIsLoadedKeptAndRetried) {
    const Json old_doc = Json::parse(R"({"todos":[{"text":"antiga"}],"version":1})");
    const Json copy_doc = Json::parse(R"({"todos":[{"text":"antiga"},{"text":"da cópia"}],"version":1})");
    const Json newer = Json::parse(R"({"todos":[{"text":"antiga"},{"text":"da cópia"},{"text":"nova"}],"version":1})");
    struct Case {
        const char* name;
        std::function<void()> land;
        const Json& lands;
    };
    const Case cases[] = {
        {"a retry", [this] { pass_pause(); }, copy_doc},
        {"a newer save", [&] { EXPECT_TRUE(invoke("save_data", {{"data", newer}}).first); }, newer},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        shell.events.clear();
        due.clear();
        const fs::path copy = recovery_copy_paths(data_dir())[0];
        {
            FullFolder full(dir);
            ASSERT_TRUE(save_document(dir, old_doc));
            set_mtime(dir / "data.json", 1'700'000'000);
            fs::create_directories(copy.parent_path());
            write_file(copy, stored_form(copy_doc));
            full.fill();

            EXPECT_EQ(take_up_recovery_copy(*retry, recovery_copy_paths(data_dir())), Recovery::Kept);
            EXPECT_EQ(stored(), stored_form(old_doc));
            EXPECT_EQ(read_file(copy), stored_form(copy_doc)) << "the copy stays while it has not landed";
            auto loaded = invoke("load_data", Json::object());
            ASSERT_TRUE(loaded.first);
            EXPECT_EQ(unordered(loaded.second), unordered(copy_doc)) << "the page loads the kept document";
            EXPECT_EQ(due.size(), 1u) << "retried as any refused save";

            full.make_room();
            c.land();
            EXPECT_EQ(stored(), stored_form(c.lands));
            EXPECT_FALSE(fs::exists(copy));
            EXPECT_EQ(told_recovered(), 1u);
            EXPECT_FALSE(retry->kept());
        }
        fs::remove_all(dir);
    }
}

// The start reads a copy only where the quit could have written it, and
// only a document data.json could hold; the good data.json is never
// replaced by anything else. A copy of ours that is unfit is moved aside;
// a link, or another user's file or folder, is not touched.
TEST_F(RefusedSaves, OnlyACopyTheQuitCouldHaveWrittenIsTakenUp) {
    const std::string stored_doc = stored_form(Json::parse(R"({"todos":[{"text":"no disco"}],"version":1})"));
    const Json copy_doc = Json::parse(R"({"todos":[{"text":"no disco"},{"text":"da cópia"}],"version":1})");
    const time_t stored_time = 1'700'000'000;
    const uid_t nobody = 65534;
    std::string leaves = "0";  // about 70 MB in the stored form, from 140 KB
    for (int i = 1; i < 70000; ++i) leaves += ",0";
    const fs::path elsewhere = t.path() / "elsewhere";
    const fs::path start_cwd = fs::current_path();

    enum class Ends { Gone, Aside, Untouched };
    struct Case {
        const char* name;
        std::string bytes;
        // Turns the copy just written into the case; false when this
        // machine cannot (changing an owner needs root).
        std::function<bool(const fs::path& copy)> arrange;
        Recovery result;
        Ends ends;
    };
    const auto as_is = [](const fs::path&) { return true; };
    const auto spelled = [&](std::string appdata, bool relative) {
        return [this, appdata, relative](const fs::path&) {
            if (relative) fs::current_path(t.path().parent_path());
            env.set("APPDATA", appdata);
            return true;
        };
    };
    const std::string base = t.path().string();
    const std::string parent = t.path().parent_path().string();
    const std::string name = t.path().filename().string();
    const Case cases[] = {
        {"the user's own newer copy", stored_form(copy_doc), as_is, Recovery::Landed, Ends::Gone},
        {"a link to a private file", stored_form(copy_doc),
         [&](const fs::path& copy) {
             fs::create_directories(elsewhere);
             fs::rename(copy, elsewhere / "private.json");
             fs::create_symlink(elsewhere / "private.json", copy);
             return true;
         },
         Recovery::None, Ends::Untouched},
        {"a link to another data folder's data.json", stored_form(copy_doc),
         [&](const fs::path& copy) {
             fs::create_directories(elsewhere / "DEVODUZOR");
             fs::rename(copy, elsewhere / "DEVODUZOR" / "data.json");
             fs::create_symlink(elsewhere / "DEVODUZOR" / "data.json", copy);
             return true;
         },
         Recovery::None, Ends::Untouched},
        {"a file of another user", stored_form(copy_doc),
         [&](const fs::path& copy) { return ::chown(copy.c_str(), nobody, nobody) == 0; }, Recovery::None,
         Ends::Untouched},
        {"a folder of another user with mode 0777", stored_form(copy_doc),
         [&](const fs::path& copy) {
             fs::permissions(copy.parent_path(), fs::perms::all, fs::perm_options::replace);
             return ::chown(copy.parent_path().c_str(), nobody, nobody) == 0;
         },
         Recovery::None, Ends::Untouched},
        {"a folder of ours that others may write", stored_form(copy_doc),
         [&](const fs::path& copy) {
             fs::permissions(copy.parent_path(), fs::perms::all, fs::perm_options::replace);
             return true;
         },
         Recovery::None, Ends::Untouched},
        {"[]", "[]", as_is, Recovery::None, Ends::Aside},
        {"null", "null", as_is, Recovery::None, Ends::Aside},
        {"a string", "\"x\"", as_is, Recovery::None, Ends::Aside},
        {"a stored form over the limit", "{\"todos\":" + nest(kMaxJsonDepth - 2, leaves) + "}", as_is,
         Recovery::None, Ends::Aside},
        {"the folder spelled with a double slash", stored_form(copy_doc), spelled(parent + "//" + name, false),
         Recovery::Landed, Ends::Gone},
        {"the folder spelled through its parent, with a slash at the end", stored_form(copy_doc),
         spelled(base + "/../" + name + "/", false),
         Recovery::Landed, Ends::Gone},
        {"the folder spelled relative to the working directory", stored_form(copy_doc), spelled(name, true),
         Recovery::Landed, Ends::Gone},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        shell.events.clear();
        env.set("APPDATA", base);
        for (const fs::path& p : {dir, runtime / "DEVODUZOR", elsewhere}) {
            (void)::chown(p.c_str(), ::geteuid(), ::getegid());
            fs::remove_all(p);
        }
        fs::create_directories(dir);
        write_file(dir / "data.json", stored_doc);
        set_mtime(dir / "data.json", stored_time);
        // Written where the quit writes it for this data folder, as its
        // plainest spelling names it.
        const fs::path copy = recovery_copy_paths(dir)[0];
        const fs::path aside = copy.parent_path() / (copy.stem().string() + ".unused.json");
        ASSERT_TRUE(create_private_folders(copy.parent_path()));
        write_file(copy, c.bytes);
        set_mtime(copy, stored_time + 60);
        const bool arranged = c.arrange(copy);
        if (arranged && fs::is_symlink(copy)) {
            // The link itself is newer; so is what it points at.
            struct timespec times[2] = {{stored_time + 60, 0}, {stored_time + 60, 0}};
            ::utimensat(AT_FDCWD, copy.c_str(), times, AT_SYMLINK_NOFOLLOW);
        }
        const bool was_link = fs::is_symlink(copy);

        const Recovery result = arranged ? take_up_recovery_copy(*retry, recovery_copy_paths(data_dir())) : c.result;
        auto loaded = arranged ? invoke("load_data", Json::object()) : std::pair<bool, Json>{};
        fs::current_path(start_cwd);
        if (!arranged) {
            std::printf("not tried here, where an owner cannot be changed: %s\n", c.name);
            continue;
        }
        EXPECT_EQ(result, c.result);
        const std::string& holds = c.result == Recovery::Landed ? stored_form(copy_doc) : stored_doc;
        EXPECT_EQ(stored(), holds);
        ASSERT_TRUE(loaded.first) << loaded.second;
        EXPECT_EQ(unordered(loaded.second), unordered(Json::parse(holds))) << "what the page is given";
        EXPECT_FALSE(retry->kept());
        EXPECT_TRUE(due.empty()) << "nothing is retried";
        switch (c.ends) {
            case Ends::Gone:
                EXPECT_FALSE(fs::exists(fs::symlink_status(copy)));
                EXPECT_FALSE(fs::exists(aside));
                break;
            case Ends::Aside:
                EXPECT_FALSE(fs::exists(fs::symlink_status(copy)));
                EXPECT_EQ(read_file(aside), c.bytes) << "set aside as it was";
                break;
            case Ends::Untouched:
                EXPECT_EQ(fs::is_symlink(copy), was_link);
                EXPECT_EQ(read_file(copy), c.bytes);
                EXPECT_FALSE(fs::exists(aside));
                break;
        }
    }
}

TEST_F(RefusedSaves, AQuitBeforeTheCopyLandsKeepsTheNewestDocumentInItsPlace) {
    const Json copy_doc = Json::parse(R"({"todos":[{"text":"da cópia"}],"version":1})");
    const Json newer = Json::parse(R"({"todos":[{"text":"da cópia"},{"text":"nova"}],"version":1})");
    const auto copies = recovery_copy_paths(data_dir());
    FullFolder full(dir);
    fs::create_directories(copies[1].parent_path());
    write_file(copies[1], stored_form(copy_doc));
    full.fill();
    ASSERT_EQ(take_up_recovery_copy(*retry, copies), Recovery::Kept);
    EXPECT_FALSE(invoke("save_data", {{"data", newer}}).first);
    ASSERT_FALSE(retry->flush());
    full.make_room();
    Result<fs::path> kept = retry->keep_for_next_start(copies);
    ASSERT_TRUE(kept) << kept.message();
    EXPECT_EQ(*kept, copies[0]);
    EXPECT_EQ(read_file(copies[0]), stored_form(newer));
    EXPECT_FALSE(fs::exists(copies[1])) << "the older copy it was taken up from is gone";
}

}  // namespace
}  // namespace dz
