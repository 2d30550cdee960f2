#pragma once
// The folder of session reports: one JSON file per report, named by its id,
// written whole through a temporary file, kept to the newest 200 by name.

#include "core/app.h"
#include "gamemode/session_report.h"
#include "util/status.h"

#include <cstddef>
#include <filesystem>
#include <vector>

namespace dz {

inline constexpr size_t kMaxSessionReports = 200;

// The folder "sessions" inside the data folder; never created here.
std::filesystem::path sessions_dir();

// Writes `r` to `dir`/<id>.json, creating the folder (0700) when missing.
// The file appears whole or not at all.
Status store_session_report(const std::filesystem::path& dir, const SessionReport& r);

// Keeps the `keep` entries ending in ".json" with the greatest names (byte
// order) and removes the others as files; folders and other names are never
// removed, and a failed removal is skipped.
void prune_session_reports(const std::filesystem::path& dir, size_t keep = kMaxSessionReports);

// Every file of `dir` whose text reads as a report, whatever its name, the
// latest end first (equal ends keep the listing's order), at most `limit`.
// A file that does not read is left out with a one-line note on stderr and
// takes no other report with it; a missing folder gives none.
std::vector<SessionReport> list_session_reports(const std::filesystem::path& dir,
                                                size_t limit = kMaxSessionReports);

// The end of a measured session: forms the report, stores it, prunes the
// folder and announces the report to the window "main" with
// fps_session_report, which goes out even when nothing could be stored.
// Never fails; what goes wrong is noted on stderr.
void write_session_report(App& app, const FinishedSession& s);

}  // namespace dz
