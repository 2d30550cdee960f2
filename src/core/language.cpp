/*
 * Keeps the process-wide UI language and picks one from a setting or the locale environment.
 * resolve_language takes an explicit pt, en or es setting first. Otherwise it takes the first
 * environment name whose primary subtag matches one of these, else English. set_ui_language
 * publishes the choice, and translate uses it to look up Portuguese source messages in
 * TRANSLATIONS.
 */
#include "core/language.h"

#include <atomic>
#include <cstdlib>

namespace dz {
namespace {

std::atomic<uint8_t> g_language{0};

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// The primary subtag of a language name: the part before the first "-" or
// "_" (and, for POSIX locale names, before a ".codeset" or "@modifier"),
// trimmed and lower-cased.
std::string primary_part(std::string_view name) {
    // Cuts before trimming and lower-casing: " EN-us" becomes " EN", then "en", and "pt_BR.UTF-8"
    // becomes "pt".
    size_t end = name.find_first_of("-_.@");
    std::string_view p = name.substr(0, end);
    while (!p.empty() && is_space(p.front())) p.remove_prefix(1);
    while (!p.empty() && is_space(p.back())) p.remove_suffix(1);
    std::string out(p);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

}  // namespace

UiLanguage ui_language() {
    uint8_t v = g_language.load(std::memory_order_relaxed);
    // A stored value above 2 reads as Portuguese.
    return v <= 2 ? static_cast<UiLanguage>(v) : UiLanguage::Portuguese;
}

void set_ui_language(UiLanguage lang) { g_language.store(static_cast<uint8_t>(lang), std::memory_order_relaxed); }

const char* language_code(UiLanguage lang) {
    switch (lang) {
    case UiLanguage::Portuguese: return "pt";
    case UiLanguage::English: return "en";
    case UiLanguage::Spanish: return "es";
    }
    return "pt";
}

std::string normalize_language(std::string_view value) {
    // Any other value, including empty, becomes "auto".
    if (value == "pt" || value == "en" || value == "es") return std::string(value);
    return "auto";
}

EnvLookup process_environment() {
    return [](const char* name) -> std::optional<std::string> {
        const char* v = std::getenv(name);
        if (!v) return std::nullopt;
        return std::string(v);
    };
}

std::vector<std::string> preferred_languages(const EnvLookup& env) {
    std::vector<std::string> out;
    // LANGUAGE is a colon-separated list and empty pieces are skipped, so "es::en" gives es, then
    // en.
    if (auto list = env("LANGUAGE")) {
        std::string_view rest = *list;
        while (!rest.empty()) {
            size_t colon = rest.find(':');
            std::string_view piece = rest.substr(0, colon);
            if (!piece.empty()) out.emplace_back(piece);
            if (colon == std::string_view::npos) break;
            rest.remove_prefix(colon + 1);
        }
    }
    // Only the first non-empty of these three is added, after the LANGUAGE entries.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        if (auto v = env(name); v && !v->empty()) {
            out.push_back(*v);
            break;
        }
    }
    return out;
}

UiLanguage resolve_language(std::string_view setting, const EnvLookup& env) {
    if (setting == "pt") return UiLanguage::Portuguese;
    if (setting == "en") return UiLanguage::English;
    if (setting == "es") return UiLanguage::Spanish;
    for (const std::string& name : preferred_languages(env)) {
        std::string p = primary_part(name);
        if (p == "pt") return UiLanguage::Portuguese;
        if (p == "en") return UiLanguage::English;
        if (p == "es") return UiLanguage::Spanish;
    }
    // Reached when nothing matches, such as "C" or "fr_FR".
    return UiLanguage::English;
}

std::string translate_to(std::string_view message, UiLanguage lang) {
    // Portuguese text is the lookup key and comes back unchanged. A message not in the table
    // passes through untranslated in any language.
    if (lang == UiLanguage::Portuguese) return std::string(message);
    for (const Translation& row : TRANSLATIONS)
        if (row.pt == message) return std::string(lang == UiLanguage::English ? row.en : row.es);
    return std::string(message);
}

std::string translate(std::string_view message) { return translate_to(message, ui_language()); }

}  // namespace dz
