#include "launcher_fixture.h"

#include "app/command_table.h"
#include "core/dispatcher.h"

#include <thread>

namespace dz::test {
namespace {

// "x &amp;lt; y" gives "x &lt; y", which shows that entities are decoded in a single pass. Named
// entities outside the six, such as &eacute;, are kept as written.
TEST(HtmlToText, DropsTagsDecodesSixEntitiesOnceAndFoldsWhiteSpace) {
    const std::pair<std::string, std::string> cases[] = {
        {"<p>Olá&nbsp;<b>mundo</b></p>", "Olá mundo"},
        {"a &lt;b&gt; c", "a <b> c"},
        {"x &amp;lt; y", "x &lt; y"},
        {"linha<br>outra", "linha outra"},
        {"a > b", "a b"},                       // a ">" outside a tag is dropped
        {"&quot;q&quot; &#39;s&#39; &eacute;", "\"q\" 's' &eacute;"},
        {"  \t\n  ", ""},
        {"a\u00a0\u2003b", "a b"},              // Unicode white space folds too
        {"a <b sem fim", "a"},                  // an unclosed tag hides the rest
        {"", ""},
    };
    for (const auto& [html, want] : cases) EXPECT_EQ(html_to_text(html), want) << html;
}

// Parses the text and builds from it. Json::parse throws on bad text, so the inputs must be valid
// JSON.
Json data_of(const std::string& text) { return build_spotlight_data(Json::parse(text)); }

TEST(SpotlightDataBuild, TasksKeepStringTextsAndTakeOnlyTheirFields) {
    const Json d = data_of(R"({"todos":[
        {"text":"comprar pão","date":"2026-12-14","time":null,"done":true,"id":7},
        {"text":5},
        "solto",
        {"text":"feito?","done":"true"},
        {"text":""}
    ]})");
    EXPECT_EQ(dump_compact(d["todos"]),
              R"([{"date":"2026-12-14","done":true,"text":"comprar pão","time":null},)"
              R"({"date":null,"done":false,"text":"feito?","time":null},)"
              R"({"date":null,"done":false,"text":"","time":null}])");
}

TEST(SpotlightDataBuild, ListsAreBoundedInCountAndLength) {
    Json root = Json::object();
    root["todos"] = Json::array();
    for (int i = 0; i < 600; ++i) {
        Json t = Json::object();
        t["text"] = i == 0 ? std::string(400, 'x') : std::to_string(i);
        root["todos"].push_back(t);
        if (i == 10) root["todos"].push_back(Json::object({{"text", 1}}));
    }
    root["notes"] = Json::array();
    for (int i = 0; i < 310; ++i) root["notes"].push_back(Json::object({{"html", std::string(5000, 'n')}}));
    root["clips"] = Json::array();
    for (int i = 0; i < 310; ++i)
        root["clips"].push_back(Json::object({{"type", "text"}, {"text", std::string(700, 'c')}, {"ts", i}}));
    const Json d = build_spotlight_data(root);
    ASSERT_EQ(d["todos"].size(), 500u);
    EXPECT_EQ(d["todos"][0]["text"].get<std::string>().size(), 300u);
    EXPECT_EQ(d["todos"][499]["text"], "499");
    ASSERT_EQ(d["notes"].size(), 300u);
    EXPECT_EQ(d["notes"][0]["text"].get<std::string>().size(), 4000u);
    EXPECT_EQ(d["notes"][0]["title"], "");
    ASSERT_EQ(d["clips"].size(), 300u);
    EXPECT_EQ(d["clips"][0]["text"].get<std::string>().size(), 600u);
    EXPECT_EQ(d["clips"][0]["ts"], 309);
}

// Image and files types, blank text and non-string text are dropped. Clips with a usable ts come
// newest first: color at 9, then text at 5. Those without one follow in input order: the link with
// no ts, then -4, then 7.5. The link's missing ts becomes null and its fav is kept.
TEST(SpotlightDataBuild, ClipsAreTextLikeNewestFirstWithUnusableTimesLast) {
    const Json d = data_of(R"({"clips":[
        {"type":"text","text":"cinco","ts":5},
        {"type":"link","text":"https://a.b","fav":true},
        {"type":"image","text":"imagem","ts":99},
        {"type":"text","text":"   ","ts":98},
        {"type":"color","text":"#ff0000","ts":9},
        {"type":"text","text":"negativo","ts":-4},
        {"type":"text","text":"fração","ts":7.5},
        {"type":"files","text":"a.txt","ts":50},
        {"type":"text","text":7,"ts":60}
    ]})");
    std::vector<std::string> order;
    for (const auto& c : d["clips"]) order.push_back(c["text"]);
    EXPECT_EQ(order, (std::vector<std::string>{"#ff0000", "cinco", "https://a.b", "negativo", "fração"}));
    EXPECT_EQ(dump_compact(d["clips"][2]), R"({"fav":true,"text":"https://a.b","ts":null,"type":"link"})");
    EXPECT_EQ(d["clips"][4]["ts"], 7.5);  // copied as found
}

// A note whose html is not a string is dropped. A non-string title becomes "", and a missing
// updated becomes null.
TEST(SpotlightDataBuild, NotesGiveTitleAndPlainText) {
    const Json d = data_of(R"({"notes":[
        {"html":"<h1>Título</h1><p>corpo &amp; alma</p>","title":"T","updated":123},
        {"html":7,"title":"sem html"},
        {"html":"x","title":9}
    ]})");
    EXPECT_EQ(dump_compact(d["notes"]),
              R"([{"text":"Título corpo & alma","title":"T","updated":123},{"text":"x","title":"","updated":null}])");
}

// A root that is not an object, or a field that is not an array, still gives all three keys, each
// holding an empty list.
TEST(SpotlightDataBuild, ShapesThatAreNotListsGiveEmptyLists) {
    const std::string empty = R"({"clips":[],"notes":[],"todos":[]})";
    for (const char* text : {"[]", "null", "42", R"({"todos":{},"notes":"x","clips":null})"})
        EXPECT_EQ(dump_compact(data_of(text)), empty) << text;
}

using SpotlightDataTest = LauncherTest;

// The reply stays empty in each of these cases: the file is missing, either switch is off, the
// file fails to parse, or the settings are poisoned. Both switches are turned back on before the
// parse failure is checked, so only the file causes it.
TEST_F(SpotlightDataTest, TheReplyIsEmptyUnlessBothSwitchesAreOnAndTheFileReads) {
    const std::string empty = R"({"clips":[],"notes":[],"todos":[]})";
    const auto file = folder.path() / "data.json";
    EXPECT_EQ(dump_compact(spotlight_data(app, folder.path())), empty);  // no file
    write_file(file, R"({"todos":[{"text":"a"}]})");
    settings->live.with([](Settings& s) { s.spotlight_morvek_data = false; });
    EXPECT_EQ(dump_compact(spotlight_data(app, folder.path())), empty);
    settings->live.with([](Settings& s) { s.spotlight_morvek_data = true; s.spotlight = false; });
    EXPECT_EQ(dump_compact(spotlight_data(app, folder.path())), empty);
    settings->live.with([](Settings& s) { s.spotlight = true; });
    EXPECT_EQ(spotlight_data(app, folder.path())["todos"].size(), 1u);
    write_file(file, "{not json");
    EXPECT_EQ(dump_compact(spotlight_data(app, folder.path())), empty);
    settings->live.poison_for_test();
    write_file(file, R"({"todos":[{"text":"a"}]})");
    EXPECT_EQ(dump_compact(spotlight_data(app, folder.path())), empty);
}

// The cache is keyed on the file's write time. Putting the old stamp back makes the changed "UM"
// invisible, and moving the stamp forward 2 s makes it load. Once the cache slot is poisoned,
// every call reads the file again.
TEST_F(SpotlightDataTest, TheFileIsReadAgainOnlyWhenItsWriteTimeChanges) {
    const auto file = folder.path() / "data.json";
    write_file(file, R"({"todos":[{"text":"um"}]})");
    const auto stamp = std::filesystem::last_write_time(file);
    EXPECT_EQ(spotlight_data(app, folder.path())["todos"][0]["text"], "um");
    // Same bytes length, same write time: the cached reply.
    write_file(file, R"({"todos":[{"text":"UM"}]})");
    std::filesystem::last_write_time(file, stamp);
    EXPECT_EQ(spotlight_data(app, folder.path())["todos"][0]["text"], "um");
    std::filesystem::last_write_time(file, stamp + std::chrono::seconds(2));
    EXPECT_EQ(spotlight_data(app, folder.path())["todos"][0]["text"], "UM");
    // A poisoned cache only turns the cache off.
    spotlight_data_cache().slot.poison_for_test();
    write_file(file, R"({"todos":[{"text":"dois"}]})");
    std::filesystem::last_write_time(file, stamp + std::chrono::seconds(2));
    EXPECT_EQ(spotlight_data(app, folder.path())["todos"][0]["text"], "dois");
}

// The table is built once for the test. From the spotlight window, spotlight_widget replies ok
// with null. It sends exactly one event to main, whose payload is the action string unchanged.
TEST_F(SpotlightDataTest, WidgetActionsAreRelayedToTheMorvek) {
    static const CommandTable table = build_command_table();
    Json reply;
    bool ok = false;
    Invocation inv;
    inv.command = "spotlight_widget";
    inv.args = Json::object({{"action", "flash:Timer de 5 min iniciado"}});
    inv.window = "spotlight";
    inv.reply = [&](bool k, const Json& v) { ok = k; reply = v; };
    handle_invoke(table, app, std::move(inv));
    EXPECT_TRUE(ok);
    EXPECT_TRUE(reply.is_null());
    auto sent = shell.events_named("spotlight_widget");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].target, "main");
    EXPECT_EQ(sent[0].payload, "flash:Timer de 5 min iniciado");
}

}  // namespace
}  // namespace dz::test
