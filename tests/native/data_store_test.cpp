/*
 * Checks the data store against real folders. load_document reads data.json and replies with its
 * value, or with null when the file is missing. It also replies null after moving a file that is
 * not exactly one strict JSON document to data.corrupt.json. save_document writes stored_form text
 * through a temporary data.json.tmp into a folder it creates with owner-only rights. The
 * DataCommands fixture then runs load_data and save_data through the dispatcher, with APPDATA
 * pointed at a temporary folder so the store lands in its DEVODUZOR subfolder. Each test makes its
 * own TempFolder, so no test sees another's files.
 */
#include "app/data_store.h"

#include "core/dispatcher.h"
#include "data_folder_fixture.h"
#include "fake_shell.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace dz {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::TempFolder;
using test::write_file;

// Member order is not part of a value's meaning here.
nlohmann::json unordered(const Json& v) { return nlohmann::json(v); }

// One load scenario: the raw bytes written as data.json, and either the compact text expected back
// or nothing, meaning the reply must be null and the file moved aside.
struct LoadCase {
    const char* name;
    // Written as is, so a byte-order mark, bad UTF-8 or trailing text reaches the loader
    // unchanged.
    std::string bytes;
    std::optional<std::string> value;  // expected reply as JSON text; none: null and moved aside
};

// Each case gets a fresh folder, because a bad case moves data.json away and leaves
// data.corrupt.json behind, which would change the next case's starting point.
TEST(DataStore, LoadRepliesWithTheValueOrMovesANonDocumentAside) {
    // Only complete strict JSON counts. A byte-order mark, invalid or overlong UTF-8, a repeated
    // member, single quotes or any text after the value make the file a non-document, while a bare
    // null and white space around a value are accepted.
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
        {"repeated member", R"({"todos":[],"todos":[1]})", std::nullopt},
        {"single quotes", "{'a':1}", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder t;
        write_file(t.path() / "data.json", c.bytes);
        Result<Json> r = load_document(t.path());
        // Even a moved-aside file is a successful load; a failed Result is left for files that
        // cannot be read at all.
        ASSERT_TRUE(r) << r.message();
        if (c.value) {
            // dump() gives compact text, so the white-space case compares against "[1,2]".
            EXPECT_EQ(r->dump(), *c.value);
            // A good file is left byte for byte as written, white space included, and no corrupt
            // copy appears.
            EXPECT_EQ(read_file(t.path() / "data.json"), c.bytes);
            EXPECT_FALSE(fs::exists(t.path() / "data.corrupt.json"));
        } else {
            // A bad file yields null, the same reply as a missing one, while its bytes survive in
            // data.corrupt.json.
            EXPECT_TRUE(r->is_null());
            EXPECT_FALSE(fs::exists(t.path() / "data.json"));
            EXPECT_EQ(read_file(t.path() / "data.corrupt.json"), c.bytes) << "the bad file is kept, byte for byte";
        }
    }
}

TEST(DataStore, LoadOfAMissingFileIsNullAndCreatesNothing) {
    TempFolder t;
    // The path names a subfolder that does not exist; loading must not create it, so the temp
    // folder stays empty.
    Result<Json> r = load_document(t.path() / "DEVODUZOR");
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->is_null());
    EXPECT_TRUE(fs::is_empty(t.path()));
}

// Only one corrupt copy is kept: the later bad file overwrites the earlier one.
TEST(DataStore, ANewBadFileReplacesTheOlderCorruptCopy) {
    TempFolder t;
    write_file(t.path() / "data.corrupt.json", "older");
    write_file(t.path() / "data.json", "newer{");
    ASSERT_TRUE(load_document(t.path()));
    EXPECT_EQ(read_file(t.path() / "data.corrupt.json"), "newer{");
}

// A directory named data.json is neither a document nor a missing file, so both load and save fail
// instead of moving it aside or replacing it, and both failure messages must stay on one line.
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
    // The directory's contents survive the failed save.
    EXPECT_EQ(read_file(t.path() / "data.json" / "keep"), "x");
}

// Members are sorted by their bytes, so capitalised "Zed" comes before lowercase names and the
// two-byte UTF-8 "é" comes after "version". Nested objects are sorted too ("id" before "text"),
// and the text ends without a newline.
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
    // Neither level exists yet; the save must create both.
    const fs::path dir = t.path() / "roam" / "DEVODUZOR";
    // A fractional number, and a text holding a quote and a control character, check that the
    // stored form still reads back to an equal value.
    Json doc = Json::parse(R"({"version":1,"todos":[{"id":1.5,"text":"x\"y\u0001"}]})");
    ASSERT_TRUE(save_document(dir, doc));

    struct stat st {};
    ASSERT_EQ(::stat(dir.c_str(), &st), 0);
    // The store's folder is owner-only (0700) and its file owner read/write (0600).
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat((dir / "data.json").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_FALSE(fs::exists(dir / "data.json.tmp"));
    EXPECT_EQ(read_file(dir / "data.json"), stored_form(doc));

    Result<Json> back = load_document(dir);
    ASSERT_TRUE(back);
    // Compared through unordered because the stored form reorders members.
    EXPECT_EQ(unordered(*back), unordered(doc));
}

TEST(DataStore, AFailedSaveKeepsThePreviousDocument) {
    TempFolder t;
    ASSERT_TRUE(save_document(t.path(), Json::parse(R"({"v":"old"})")));
    // A directory where the temporary file goes makes writing it fail before data.json is touched.
    // The old document must then load unchanged, and the message must name the temporary path.
    fs::create_directory(t.path() / "data.json.tmp");  // the temporary file cannot be written
    Status s = save_document(t.path(), Json::parse(R"({"v":"new"})"));
    ASSERT_FALSE(s);
    EXPECT_NE(s.message().find("data.json.tmp"), std::string::npos) << s.message();
    EXPECT_EQ(unordered(*load_document(t.path())), nlohmann::json::parse(R"({"v":"old"})"));
}

// A symbolic link at the temporary path must make the save fail rather than let it write through
// into the file the link points to.
TEST(DataStore, SaveDoesNotFollowALinkPlantedAsTheTemporaryFile) {
    TempFolder t;
    write_file(t.path() / "victim", "untouched");
    fs::create_symlink(t.path() / "victim", t.path() / "data.json.tmp");
    EXPECT_FALSE(save_document(t.path(), Json::object()));
    EXPECT_EQ(read_file(t.path() / "victim"), "untouched");
}

// Eight 3 MiB texts, 20000 small entries and arrays nested 201 deep check that neither size nor
// depth stops a save and load from round-tripping.
TEST(DataStore, BigDocumentsRoundTrip) {
    TempFolder t;
    Json doc = Json::object();
    doc["clips"] = Json::array();
    std::string thumb(3 * 1024 * 1024, 'A');  // a large image thumbnail as base64 text
    for (int i = 0; i < 8; ++i) {
        // Each pass changes one more leading byte, so clip 0 starts "a", clip 1 "ab" and so on,
        // and no two thumbs are equal.
        thumb[i] = static_cast<char>('a' + i);
        doc["clips"].push_back({{"id", i}, {"type", "image"}, {"thumb", thumb}, {"text", "çã€😀"}});
    }
    for (int i = 0; i < 20000; ++i) doc["clips"].push_back({{"id", 100 + i}, {"type", "text"}});
    Json deep = Json::array();
    // Each pass wraps the array in another: starting from one empty array, 200 passes give 201
    // levels.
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
    // APPDATA is set before any command runs so the store lands under the temp folder; the
    // ScopedEnv puts the old value back after the test.
    void SetUp() override {
        env.set("APPDATA", t.path().string());
        register_data_commands(table);
    }
    // The callback writes into out by reference, so the reply must arrive before invoke returns;
    // otherwise the pair stays false with "no reply".
    std::pair<bool, Json> invoke(const std::string& name, Json args) {
        std::pair<bool, Json> out{false, Json("no reply")};
        handle_invoke(table, app, Invocation{name, std::move(args), false, "main",
                                             [&](bool ok, const Json& v) { out = {ok, v}; }});
        return out;
    }

    // Declared first so it is destroyed last, after env has restored APPDATA.
    TempFolder t;
    test::ScopedEnv env;
    test::FakeShell shell;
    StateRegistry states;
    // App takes the shell and states declared above it, so it must follow them in member order.
    App app{shell, states};
    CommandTable table;
};

// The first load runs before any folder exists and must not create DEVODUZOR; only the first save
// does.
TEST_F(DataCommands, FirstStartLoadsNullThenTheFirstSaveCreatesTheFolder) {
    auto [ok, v] = invoke("load_data", Json::object());
    EXPECT_TRUE(ok);
    EXPECT_TRUE(v.is_null());
    EXPECT_FALSE(fs::exists(t.path() / "DEVODUZOR"));

    Json data = Json::parse(R"({"version":1,"todos":[],"apps":[]})");
    // Extra arguments such as "ignored" do not reach the file, and a successful save replies null.
    auto saved = invoke("save_data", {{"data", data}, {"ignored", true}});
    EXPECT_TRUE(saved.first) << saved.second.dump();
    EXPECT_TRUE(saved.second.is_null());
    // The exact text shows that the data argument is stored in stored_form: members sorted,
    // two-space indent, no trailing newline.
    EXPECT_EQ(read_file(t.path() / "DEVODUZOR" / "data.json"), "{\n  \"apps\": [],\n  \"todos\": [],\n  \"version\": 1\n}");

    auto loaded = invoke("load_data", Json::object());
    EXPECT_TRUE(loaded.first);
    EXPECT_EQ(unordered(loaded.second), unordered(data));
}

// Without a data argument the command fails with the shared missing-argument error, and no folder
// is made.
TEST_F(DataCommands, SaveWithoutDataIsRejectedAndWritesNothing) {
    auto [ok, v] = invoke("save_data", Json::object());
    EXPECT_FALSE(ok);
    EXPECT_EQ(v, Json(missing_argument_error("save_data", "data")));
    EXPECT_FALSE(fs::exists(t.path() / "DEVODUZOR"));
}

// A data argument that is present but null counts as given, unlike a missing one, and is stored as
// the text null.
TEST_F(DataCommands, SaveTakesAnyValueEvenNull) {
    auto [ok, v] = invoke("save_data", {{"data", nullptr}});
    EXPECT_TRUE(ok);
    EXPECT_EQ(read_file(t.path() / "DEVODUZOR" / "data.json"), "null");
}

// The reply is the load's failure message, which here mentions the directory standing in the
// file's place.
TEST_F(DataCommands, AnUnreadableDocumentFailsTheLoadWithItsReason) {
    fs::create_directories(t.path() / "DEVODUZOR" / "data.json");
    auto [ok, v] = invoke("load_data", Json::object());
    EXPECT_FALSE(ok);
    ASSERT_TRUE(v.is_string());
    EXPECT_NE(v.get<std::string>().find("directory"), std::string::npos) << v;
}

}  // namespace
}  // namespace dz
