#pragma once
// The report a measured game session leaves behind: the record, how the
// game's exit is classified, and its JSON reader and writers.

#include "util/json.h"
#include "util/status.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace dz {

// What the session's teardown knows when it hands the finished session over.
struct FinishedSession {
    std::string game;                    // the game's name (its lower-cased executable stem)
    uint32_t pid = 0;
    uint64_t started_at = 0;             // Unix milliseconds when measuring began
    uint64_t ended_at = 0;               // Unix milliseconds, after the final snapshot
    float fps = 0, low1 = 0, low01 = 0;  // the final statistics snapshot
    uint32_t stutters = 0;
    std::optional<float> max_gpu_temp;   // none when no GPU temperature was read
    bool still_running = false;          // the game's process was alive at the end
    // Only when the process ended and its exit code could be read. A game
    // that is not our child has no readable code here, so it stays empty.
    std::optional<uint32_t> exit_code;
};

// Members in the order they are written.
struct SessionReport {
    std::string id;  // "<startedAt>-<pid>"
    std::string game;
    uint64_t started_at = 0;
    uint64_t ended_at = 0;
    uint64_t seconds = 0;
    float fps = 0, low1 = 0, low01 = 0;
    uint32_t stutters = 0;
    std::optional<float> max_gpu_temp;
    std::string outcome;  // "detached", "unknown", "normal" or "unexpected"
    std::optional<uint32_t> exit_code;
    std::optional<std::string> diagnosis;
    std::optional<std::string> category;

    bool operator==(const SessionReport&) const = default;
};

// The exit as the report tells it.
struct ExitAccount {
    std::string outcome;
    std::optional<uint32_t> exit_code;
    std::optional<std::string> category;
    std::optional<std::string> diagnosis;
};
ExitAccount classify_exit(bool still_running, std::optional<uint32_t> exit_code);

// The report of a finished session: its id, duration and exit account.
SessionReport make_session_report(const FinishedSession& s);

Json session_report_to_json(const SessionReport& r);
// The file's text: one member per line, indented by two spaces, no newline at the end.
std::string session_report_file_text(const SessionReport& r);
std::string session_report_compact_text(const SessionReport& r);

// An object with the ten required members (the four optional ones may be
// absent or null; other members are ignored), or an array of the fourteen
// values in member order. Errors name the expected type "struct SessionReport".
Result<SessionReport> session_report_from_value(const Json& v);
Result<SessionReport> read_session_report(std::string_view text);

}  // namespace dz
