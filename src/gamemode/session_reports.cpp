#include "gamemode/session_reports.h"

#include "core/data_dir.h"
#include "util/private_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>
#include <system_error>
#include <unistd.h>

namespace dz {
namespace fs = std::filesystem;
namespace {

void note(const std::string& line) { std::fprintf(stderr, "session reports: %s\n", line.c_str()); }

// The names of the folder's entries, in the listing's order. Entries the
// listing cannot read are skipped; a folder that cannot be opened has none.
std::vector<std::string> entry_names(const fs::path& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    fs::directory_iterator it(dir, ec), end;
    if (ec) return names;
    for (; it != end; it.increment(ec)) {
        if (ec) break;
        names.push_back(it->path().filename().string());
    }
    return names;
}

// A name whose extension is exactly "json" (".json" alone is a hidden name
// without one).
bool json_name(const std::string& name) { return fs::path(name).extension() == ".json"; }

}  // namespace

fs::path sessions_dir() { return data_dir() / "sessions"; }

Status store_session_report(const fs::path& dir, const SessionReport& r) {
    if (Status s = create_private_folders(dir); !s) return s;
    return write_private_file(dir / (r.id + ".json"), session_report_file_text(r));
}

void prune_session_reports(const fs::path& dir, size_t keep) {
    std::vector<std::string> names = entry_names(dir);
    names.erase(std::remove_if(names.begin(), names.end(), [](const std::string& n) { return !json_name(n); }),
                names.end());
    if (names.size() <= keep) return;
    // Report names start with the start time, so the greatest names are the newest reports.
    std::sort(names.begin(), names.end(), std::greater<>());
    for (size_t i = keep; i < names.size(); ++i) {
        fs::path p = dir / names[i];
        // unlink never removes a folder, nor what a link points to.
        if (::unlink(p.c_str()) != 0 && errno != ENOENT && errno != EISDIR)
            note("cannot remove " + p.string() + ": " + system_error_text(errno));
    }
}

std::vector<SessionReport> list_session_reports(const fs::path& dir, size_t limit) {
    std::vector<SessionReport> reports;
    for (const std::string& name : entry_names(dir)) {
        FileBytes f = read_whole_file(dir / name);
        if (!f.ok()) {
            if (f.err != EISDIR && f.err != ENOENT) note("skipped " + name + ": " + system_error_text(f.err));
            continue;
        }
        Result<SessionReport> r = read_session_report(f.bytes);
        if (!r) {
            note("skipped " + name + ": " + r.message());
            continue;
        }
        reports.push_back(std::move(r.value()));
    }
    std::stable_sort(reports.begin(), reports.end(),
                     [](const SessionReport& a, const SessionReport& b) { return a.ended_at > b.ended_at; });
    if (reports.size() > limit) reports.resize(limit);
    return reports;
}

void write_session_report(App& app, const FinishedSession& s) {
    SessionReport r = make_session_report(s);
    fs::path dir = sessions_dir();
    if (Status made = create_private_folders(dir); !made) {
        note("cannot create " + dir.string() + ": " + made.message());
    } else {
        if (Status w = store_session_report(dir, r); !w) note("cannot write report " + r.id + ": " + w.message());
        prune_session_reports(dir);
    }
    app.shell.emit_to("main", "fps_session_report", session_report_to_json(r));
}

}  // namespace dz
