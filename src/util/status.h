/*
 * Carries success or failure as values: Status holds an optional message that is absent on
 * success, and Result<T> holds either a T or a private Err wrapper in a variant. Both are
 * [[nodiscard]], so a call whose result is ignored draws a compiler warning.
 */
#pragma once
// Errors as values: a Status is success or a one-line message; Result<T> is
// a value or a message.

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace dz {

class [[nodiscard]] Status {
public:
    static Status ok() { return Status(); }
    static Status fail(std::string message) { return Status(std::move(message)); }

    bool is_ok() const { return !error_.has_value(); }
    explicit operator bool() const { return is_ok(); }
    const std::string& message() const {
        // A static empty string lets message() return a reference even on success.
        static const std::string empty;
        return error_ ? *error_ : empty;
    }

private:
    Status() = default;
    explicit Status(std::string m) : error_(std::move(m)) {}
    std::optional<std::string> error_;
};

template <typename T>
class [[nodiscard]] Result {
public:
    Result(T value) : v_(std::move(value)) {}  // NOLINT: implicit on purpose
    static Result fail(std::string message) { return Result(Err{std::move(message)}); }

    bool is_ok() const { return v_.index() == 0; }
    explicit operator bool() const { return is_ok(); }
    T& value() { return std::get<0>(v_); }
    const T& value() const { return std::get<0>(v_); }
    T& operator*() { return value(); }
    T* operator->() { return &value(); }
    const std::string& message() const { return std::get<1>(v_).message; }

private:
    // Wrapping the message keeps a failure apart from a value, so a Result<std::string> holds a
    // string value without ambiguity.
    struct Err {
        std::string message;
    };
    explicit Result(Err e) : v_(std::move(e)) {}
    std::variant<T, Err> v_;
};

}  // namespace dz
