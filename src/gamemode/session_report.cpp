/*
 * Builds the report of a finished game session, classifying how the game ended, and reads and
 * writes it as JSON. make_session_report derives the id, the duration and the exit account;
 * session_report_to_json writes members under camelCase keys in a fixed order.
 * session_report_from_value reads either an object by key or a 14-element array by position, and
 * both paths go through read_member. kKeys, optional_member and read_member's switch share one
 * index per member and must change together.
 */
#include "gamemode/session_report.h"

#include "util/utf8_text.h"

#include <array>

namespace dz {
namespace {

// The index of a key is its position in the array form and its case in read_member; the array
// reader's length check uses this size.
constexpr std::array<const char*, 14> kKeys{"id",       "game",       "startedAt", "endedAt", "seconds",
                                            "fps",      "low1",       "low01",     "stutters", "maxGpuTemp",
                                            "outcome",  "exitCode",   "diagnosis", "category"};
// maxGpuTemp, exitCode, diagnosis and category may be left out.
constexpr bool optional_member(size_t i) { return i == 9 || i == 11 || i == 12 || i == 13; }

// Exit codes classify_exit tests for; the codes it pairs share one category.
constexpr uint32_t kModNotFound = 126;
constexpr uint32_t kDllNotFound = 0xC0000135;
constexpr uint32_t kBadExeFormat = 193;
constexpr uint32_t kInvalidImageFormat = 0xC000007B;
constexpr uint32_t kEntryPointNotFound = 0xC0000139;
constexpr uint32_t kAccessViolation = 0xC0000005;

// For example "invalid type for `fps`: expected f32".
std::string type_error(const char* key, const char* expected) {
    return std::string("invalid type for `") + key + "`: expected " + expected;
}

// Reads member `i` of the record; an error text, or empty on success.
std::string read_member(SessionReport& r, size_t i, const Json& v) {
    const char* key = kKeys[i];
    auto text = [&](std::string& out) -> std::string {
        if (!v.is_string()) return type_error(key, "a string");
        out = v.get<std::string>();
        return {};
    };
    auto u64 = [&](uint64_t& out) -> std::string {
        auto n = as_u64(v);
        if (!n) return type_error(key, "u64");
        out = *n;
        return {};
    };
    auto u32 = [&](uint32_t& out) -> std::string {
        auto n = as_u32(v);
        if (!n) return type_error(key, "u32");
        out = *n;
        return {};
    };
    // Any JSON number is accepted, an integer included, and is narrowed to float.
    auto number = [&](float& out) -> std::string {
        if (!v.is_number()) return type_error(key, "f32");
        out = static_cast<float>(v.get<double>());
        return {};
    };
    // Null empties the member. Anything else first engages it and then must be a string, or the
    // read fails with a type error.
    auto nullable_text = [&](std::optional<std::string>& out) -> std::string {
        if (v.is_null()) {
            out.reset();
            return {};
        }
        out.emplace();
        return text(*out);
    };
    switch (i) {
        case 0: return text(r.id);
        case 1: return text(r.game);
        case 2: return u64(r.started_at);
        case 3: return u64(r.ended_at);
        case 4: return u64(r.seconds);
        case 5: return number(r.fps);
        case 6: return number(r.low1);
        case 7: return number(r.low01);
        case 8: return u32(r.stutters);
        // Null clears the temperature, and otherwise it must be a number.
        case 9:
            if (v.is_null()) {
                r.max_gpu_temp.reset();
                return {};
            }
            r.max_gpu_temp.emplace();
            return number(*r.max_gpu_temp);
        case 10: return text(r.outcome);
        case 11:
            if (v.is_null()) {
                r.exit_code.reset();
                return {};
            }
            r.exit_code.emplace();
            return u32(*r.exit_code);
        case 12: return nullable_text(r.diagnosis);
        case 13: return nullable_text(r.category);
    }
    // Reached only for an index of 14 or more, which neither caller passes.
    return "unknown member";
}

Json optional_text(const std::optional<std::string>& t) { return t ? Json(*t) : Json(nullptr); }

}  // namespace

// The checks run in order. A running process is "detached" even when a code is given, and a
// missing code is "unknown". Code 0 is "normal" with exitCode 0, and every other code is
// "unexpected" with the code kept. For example, code 5 matches none of the constants, so it
// becomes category "unexpected_exit" with exitCode 5.
ExitAccount classify_exit(bool still_running, std::optional<uint32_t> exit_code) {
    if (still_running) return {"detached", std::nullopt, std::nullopt, std::nullopt};
    if (!exit_code) return {"unknown", std::nullopt, std::nullopt, std::nullopt};
    uint32_t c = *exit_code;
    if (c == 0) return {"normal", 0u, std::nullopt, std::nullopt};
    auto unexpected = [c](const char* category, const char* diagnosis) {
        return ExitAccount{"unexpected", c, std::string(category), std::string(diagnosis)};
    };
    if (c == kModNotFound || c == kDllNotFound)
        return unexpected("missing_dependency", "O Windows informou que uma DLL ou dependência não foi encontrada.");
    if (c == kBadExeFormat || c == kInvalidImageFormat)
        return unexpected("compatibility", "O Windows informou um executável ou biblioteca incompatível.");
    if (c == kEntryPointNotFound)
        return unexpected("incompatible_dependency",
                          "O Windows não encontrou o ponto de entrada esperado em uma dependência.");
    if (c == kAccessViolation) return unexpected("instability", "O processo terminou por uma violação de acesso.");
    return unexpected("unexpected_exit",
                      "O jogo foi encerrado inesperadamente; o código real do Windows foi preservado.");
}

SessionReport make_session_report(const FinishedSession& s) {
    ExitAccount exit = classify_exit(s.still_running, s.exit_code);
    SessionReport r;
    // Both parts are numbers, so nothing the game is called ever reaches the file name.
    r.id = std::to_string(s.started_at) + "-" + std::to_string(s.pid);
    r.game = lossy_utf8(s.game);  // the report is JSON text
    r.started_at = s.started_at;
    r.ended_at = s.ended_at;
    // A clock that went backwards gives 0; an end at 62500 after a start at 1000 gives 61 whole
    // seconds, with the rest truncated.
    r.seconds = s.ended_at >= s.started_at ? (s.ended_at - s.started_at) / 1000 : 0;
    r.fps = s.fps;
    r.low1 = s.low1;
    r.low01 = s.low01;
    r.stutters = s.stutters;
    r.max_gpu_temp = s.max_gpu_temp;
    r.outcome = std::move(exit.outcome);
    r.exit_code = exit.exit_code;
    r.diagnosis = std::move(exit.diagnosis);
    r.category = std::move(exit.category);
    return r;
}

Json session_report_to_json(const SessionReport& r) {
    Json o = Json::object();
    o["id"] = r.id;
    o["game"] = r.game;
    o["startedAt"] = r.started_at;
    o["endedAt"] = r.ended_at;
    o["seconds"] = r.seconds;
    o["fps"] = float_json(r.fps);
    o["low1"] = float_json(r.low1);
    o["low01"] = float_json(r.low01);
    o["stutters"] = r.stutters;
    // An absent temperature is null; a present one follows float_json's rules for floats.
    o["maxGpuTemp"] = r.max_gpu_temp ? float_json(*r.max_gpu_temp) : Json(nullptr);
    o["outcome"] = r.outcome;
    o["exitCode"] = r.exit_code ? Json(*r.exit_code) : Json(nullptr);
    o["diagnosis"] = optional_text(r.diagnosis);
    o["category"] = optional_text(r.category);
    return o;
}

std::string session_report_file_text(const SessionReport& r) {
    // Indented by two spaces, with non-ASCII text kept as UTF-8 and invalid UTF-8 replaced rather
    // than throwing.
    return session_report_to_json(r).dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string session_report_compact_text(const SessionReport& r) { return dump_compact(session_report_to_json(r)); }

// In an object, any key outside kKeys is ignored, and a missing required member fails with
// "missing field `name`". Checks run in kKeys order and the first error is returned. Members that
// are left out keep their default values.
Result<SessionReport> session_report_from_value(const Json& v) {
    SessionReport r;
    if (v.is_object()) {
        for (size_t i = 0; i < kKeys.size(); ++i) {
            auto it = v.find(kKeys[i]);
            if (it == v.end()) {
                if (optional_member(i)) continue;
                return Result<SessionReport>::fail(std::string("missing field `") + kKeys[i] + "`");
            }
            if (std::string e = read_member(r, i, *it); !e.empty()) return Result<SessionReport>::fail(e);
        }
        return r;
    }
    if (v.is_array()) {
        if (v.size() != kKeys.size())
            return Result<SessionReport>::fail("invalid length " + std::to_string(v.size()) +
                                               ", expected struct SessionReport with 14 elements");
        for (size_t i = 0; i < kKeys.size(); ++i)
            if (std::string e = read_member(r, i, v[i]); !e.empty()) return Result<SessionReport>::fail(e);
        return r;
    }
    return Result<SessionReport>::fail("invalid type: expected struct SessionReport");
}

Result<SessionReport> read_session_report(std::string_view text) {
    // Text that does not parse fails with parse_strict's error before any member is read.
    StrictParse p = parse_strict(text);
    if (!p.value) return Result<SessionReport>::fail(p.error);
    return session_report_from_value(*p.value);
}

}  // namespace dz
