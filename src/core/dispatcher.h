#pragma once
// The command table and the function every page call arrives at.

#include "core/command.h"

#include <string>
#include <unordered_map>
#include <vector>

namespace dz {

class CommandTable {
public:
    // Adding a name twice is a programming error.
    void add(std::string name, Mode mode, Handler handler);
    const CommandRow* find(std::string_view name) const;
    std::vector<std::string> names() const;
    size_t size() const { return rows_.size(); }

private:
    std::unordered_map<std::string, CommandRow> rows_;
};

// Runs the named command: a sync row on the calling (main) thread before
// returning, an async row on the shell's task pool, a network row on its
// network pool. Returns false, with the
// invocation unanswered, when the name is not in the table.
bool dispatch_command(const CommandTable& table, App& app, Invocation inv);

// Like dispatch_command, but answers an unknown name with the
// command-not-found error: what the shell does with every page call.
void handle_invoke(const CommandTable& table, App& app, Invocation inv);

struct AppEntry {
    std::string name;
    std::string id;
};

struct ApiError {
    std::string code;
    std::string message;
    std::optional<std::string> field;
    std::optional<uint32_t> limit;
};

Json api_error_to_json(const ApiError& e);
std::string app_entries_to_json(std::vector<AppEntry> apps);

}  // namespace dz
