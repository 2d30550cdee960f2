#pragma once
// One page call of a program command, its argument readers and its outcome.

#include "core/app.h"
#include "util/json.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace dz {

// What a command answers: resolve with a JSON value, or reject with a JSON
// value (a one-line text, or an error object for the account commands).
struct Outcome {
    bool ok = true;
    Json value;

    static Outcome value_of(Json v) { return Outcome{true, std::move(v)}; }
    static Outcome null() { return Outcome{true, Json(nullptr)}; }
    static Outcome error(std::string message) { return Outcome{false, Json(std::move(message))}; }
    static Outcome error_value(Json v) { return Outcome{false, std::move(v)}; }
};

// Thrown by the argument readers; the dispatcher turns it into a rejection
// before the command's body runs.
struct ArgumentError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

using ReplyFn = std::function<void(bool ok, const Json& value)>;

struct Invocation {
    std::string command;
    Json args;              // normally an object
    bool raw = false;       // the page sent raw bytes instead of JSON arguments
    std::string window;     // label of the calling window
    ReplyFn reply;          // called exactly once
    std::string refusal;    // why JSON arguments were not taken (nested too deep); every argument read fails with it
};

// The arguments a page sent, as the text of its JSON.stringify. Unpaired
// UTF-16 surrogates (half an emoji) read as U+FFFD, as the page's own
// TextEncoder writes them, and a repeated member as JSON.parse reads it.
// Text that is not JSON reads as a raw payload; JSON nested too deep for us
// is refused, with null arguments.
struct PageArguments {
    Json args;
    bool raw = false;
    std::string refusal;
};
PageArguments read_page_arguments(std::string_view text);

class Call {
public:
    Call(App& app, std::string command, Json args, bool raw, std::string window, std::string refusal = {})
        : app_(app),
          command_(std::move(command)),
          args_(std::move(args)),
          raw_(raw),
          window_(std::move(window)),
          refusal_(std::move(refusal)) {}

    App& app() { return app_; }
    const std::string& command() const { return command_; }
    const std::string& window() const { return window_; }
    const Json& args() const { return args_; }

    std::string text(std::string_view key) const;
    bool boolean(std::string_view key) const;
    uint32_t u32(std::string_view key) const;
    uint64_t unsigned_int(std::string_view key) const;
    std::vector<std::string> texts(std::string_view key) const;
    Json any(std::string_view key) const;
    // any(), moving the value out of the arguments instead of copying it.
    Json take(std::string_view key);
    Json object(std::string_view key) const;
    std::optional<double> optional_number(std::string_view key) const;

private:
    const Json* member(std::string_view key) const;  // throws when missing
    [[noreturn]] void invalid(std::string_view key, const std::string& why) const;

    App& app_;
    std::string command_;
    Json args_;
    bool raw_;
    std::string window_;
    std::string refusal_;
};

using Handler = std::function<Outcome(Call&)>;

// Sync rows run on the main thread; Async rows on the shell's task pool;
// Network rows (calls to the account service, the update feed) on a pool of
// their own, so a slow service never holds up the local commands.
enum class Mode { Sync, Async, Network };

struct CommandRow {
    std::string name;
    Mode mode;
    Handler handler;
};

// The shell's own one-line errors. A command name is echoed as
// echoed_command_name gives it.
std::string echoed_command_name(std::string_view name);
std::string command_not_found_error(std::string_view name);
std::string missing_argument_error(std::string_view command, std::string_view key);
std::string raw_payload_error(std::string_view command, std::string_view key);
std::string invalid_argument_error(std::string_view command, std::string_view key, std::string_view why);

}  // namespace dz
