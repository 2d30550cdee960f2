// The language of native texts: normalising the setting, resolving it from
// the environment, and the translation table.

#include "core/language.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace dz {
namespace {

// Builds a lookup over a copy of the map: a missing name gives nullopt, while a name set to an
// empty string gives an empty value, which the resolver treats as unset.
EnvLookup env_of(std::map<std::string, std::string> vars) {
    return [vars](const char* name) -> std::optional<std::string> {
        auto it = vars.find(name);
        if (it == vars.end()) return std::nullopt;
        return it->second;
    };
}

// Only the lower-case codes pt, en and es survive; any other case, padding, region or unknown code
// becomes auto.
TEST(Language, NormalizeKeepsOnlyTheThreeExactCodes) {
    for (const char* v : {"pt", "en", "es"}) EXPECT_EQ(normalize_language(v), v);
    for (const char* v : {"auto", "", "PT", " pt", "pt ", "pt-BR", "fr"}) EXPECT_EQ(normalize_language(v), "auto") << v;
}

// The spy answers es_ES to every name; "EN" is not an exact code, so it becomes auto and reaches
// the environment.
TEST(Language, ExactCodesNeverConsultTheEnvironment) {
    bool asked = false;
    EnvLookup spy = [&](const char*) -> std::optional<std::string> {
        asked = true;
        return "es_ES";
    };
    EXPECT_EQ(resolve_language("en", spy), UiLanguage::English);
    EXPECT_EQ(resolve_language("pt", spy), UiLanguage::Portuguese);
    EXPECT_FALSE(asked);
    EXPECT_EQ(resolve_language("EN", spy), UiLanguage::Spanish);
    EXPECT_TRUE(asked);
}

// Precedence shown by the cases: LANGUAGE first, a colon list read in order and skipped when no
// entry is supported; then the first of LC_ALL, LC_MESSAGES and LANG that is set and not empty,
// even if unsupported. Entries match case-insensitively on the code before _, -, . or @, and
// anything else gives English.
TEST(Language, ResolvesFromThePreferredLanguages) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> env;
        UiLanguage want;
    };
    const std::vector<Case> cases = {
        {"list order decides", {{"LANGUAGE", "fr_FR:es_MX:en_US"}}, UiLanguage::Spanish},
        {"portuguese first", {{"LANGUAGE", "pt_BR:en"}}, UiLanguage::Portuguese},
        {"no match", {{"LANGUAGE", "zh_CN"}}, UiLanguage::English},
        {"nothing set", {}, UiLanguage::English},
        {"empty list entries", {{"LANGUAGE", "::de:"}, {"LANG", "es_ES.UTF-8"}}, UiLanguage::Spanish},
        {"case and separators", {{"LANG", "PT_br"}}, UiLanguage::Portuguese},
        {"hyphen form", {{"LANG", "es-AR"}}, UiLanguage::Spanish},
        {"codeset suffix", {{"LANG", "pt.UTF-8"}}, UiLanguage::Portuguese},
        {"modifier suffix", {{"LANG", "es@euro"}}, UiLanguage::Spanish},
        {"longer code is not pt", {{"LANG", "ptx"}}, UiLanguage::English},
        {"C locale", {{"LANG", "C.UTF-8"}}, UiLanguage::English},
        {"LC_ALL overrides LANG", {{"LC_ALL", "de_DE"}, {"LANG", "pt_BR"}}, UiLanguage::English},
        {"LC_MESSAGES before LANG", {{"LC_MESSAGES", "es_ES"}, {"LANG", "pt_BR"}}, UiLanguage::Spanish},
        {"empty LC_ALL is unset", {{"LC_ALL", ""}, {"LANG", "pt_BR"}}, UiLanguage::Portuguese},
        {"LANGUAGE before locale", {{"LANGUAGE", "en"}, {"LANG", "pt_BR"}}, UiLanguage::English},
    };
    for (const auto& c : cases) EXPECT_EQ(resolve_language("auto", env_of(c.env)), c.want) << c.name;
    // pt-BR normalises to auto, so the environment decides.
    EXPECT_EQ(resolve_language("pt-BR", env_of({{"LANG", "es_ES"}})), UiLanguage::Spanish);
}

// Lookups key on the exact Portuguese bytes: a trailing space, lower case or an ASCII hyphen in
// place of the em dash returns the text unchanged, and {name} placeholders carry over into the
// translation.
TEST(Language, TranslateUsesTheCurrentLanguageAndExactBytes) {
    set_ui_language(UiLanguage::English);
    EXPECT_EQ(translate("Configurações"), "Settings");
    EXPECT_EQ(translate("Ativo: {name}"), "Active: {name}");
    EXPECT_EQ(translate("Ativo: Doom"), "Ativo: Doom");
    EXPECT_EQ(translate("Configurações "), "Configurações ");
    EXPECT_EQ(translate("configurações"), "configurações");
    EXPECT_EQ(translate("DevoduZor - área de transferência"), "DevoduZor - área de transferência");
    EXPECT_EQ(translate("DevoduZor \u2014 área de transferência"), "DevoduZor \u2014 clipboard");
    set_ui_language(UiLanguage::Spanish);
    EXPECT_EQ(translate("Configurações"), "Configuración");
    EXPECT_EQ(translate("Iniciando monitoramento de {name}\u2026"), "Iniciando la supervisión de {name}\u2026");
    EXPECT_EQ(translate("Mostrar/Ocultar DevoduZor"), "Mostrar/Ocultar DevoduZor");
    set_ui_language(UiLanguage::Portuguese);
    EXPECT_EQ(translate("Configurações"), "Configurações");
}

// Counting distinct pt keys as well as rows shows that no row repeats another's key.
TEST(Language, TableHasTwentyOneDistinctRows) {
    std::set<std::string_view> keys;
    for (const auto& row : TRANSLATIONS) keys.insert(row.pt);
    EXPECT_EQ(std::size(TRANSLATIONS), 21u);
    EXPECT_EQ(keys.size(), 21u);
}

}  // namespace
}  // namespace dz
