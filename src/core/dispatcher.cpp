#include "core/dispatcher.h"

#include "util/guarded.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace dz {

void CommandTable::add(std::string name, Mode mode, Handler handler) {
    if (rows_.count(name)) {
        std::fprintf(stderr, "command %s added twice\n", name.c_str());
        std::abort();
    }
    std::string key = name;
    rows_.emplace(std::move(key), CommandRow{std::move(name), mode, std::move(handler)});
}

const CommandRow* CommandTable::find(std::string_view name) const {
    auto it = rows_.find(std::string(name));
    return it == rows_.end() ? nullptr : &it->second;
}

std::vector<std::string> CommandTable::names() const {
    std::vector<std::string> out;
    for (const auto& [k, _] : rows_) out.push_back(k);
    std::sort(out.begin(), out.end());
    return out;
}

namespace {

// Runs one command body and answers its invocation exactly once.
void run_row(const CommandRow& row, App& app, Invocation& inv) {
    Outcome out;
    try {
        Call call(app, std::move(inv.command), std::move(inv.args), inv.raw, std::move(inv.window),
                  std::move(inv.refusal));
        out = row.handler(call);
    } catch (const ArgumentError& e) {
        out = Outcome::error(e.what());
    } catch (const PoisonedLock& e) {
        out = Outcome::error(e.what());
    } catch (const std::exception& e) {
        out = Outcome::error(e.what());
    }
    if (inv.reply) inv.reply(out.ok, out.value);
}

// Runs a sync row before returning, an async row on the task pool, a
// network row on the network pool.
void run_command(const CommandRow& row, App& app, Invocation inv) {
    if (row.mode == Mode::Sync) {
        run_row(row, app, inv);
        return;
    }
    // The row lives as long as the table, which lives as long as the process.
    auto shared = std::make_shared<Invocation>(std::move(inv));
    auto task = [row = &row, &app, shared] { run_row(*row, app, *shared); };
    if (row.mode == Mode::Network)
        app.shell.run_network(std::move(task));
    else
        app.shell.run_async(std::move(task));
}

}  // namespace

bool dispatch_command(const CommandTable& table, App& app, Invocation inv) {
    const CommandRow* row = table.find(inv.command);
    if (!row) return false;
    run_command(*row, app, std::move(inv));
    return true;
}

void handle_invoke(const CommandTable& table, App& app, Invocation inv) {
    if (const CommandRow* row = table.find(inv.command)) return run_command(*row, app, std::move(inv));
    if (inv.reply) inv.reply(false, Json(command_not_found_error(inv.command)));
}

Json api_error_to_json(const ApiError& e) {
    // Keys in ascending order, as a map built on the fly is written.
    Json out = Json::object();
    out["code"] = e.code;
    out["field"] = e.field ? Json(*e.field) : Json(nullptr);
    if (e.limit) out["limit"] = *e.limit;
    out["message"] = e.message;
    return out;
}

std::string app_entries_to_json(std::vector<AppEntry> apps) {
    Json arr = Json::array();
    for (auto& a : apps) {
        Json o = Json::object();
        o["name"] = std::move(a.name);
        o["id"] = std::move(a.id);
        arr.push_back(std::move(o));
    }
    return dump_compact(arr);
}

}  // namespace dz
