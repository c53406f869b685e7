#pragma once
// A value or an error. The shell reports nearly every failure to pages and callers as plain text,
// so one error type is enough; std::expected is C++23 and we build as C++20. The few failures the
// program words for its user itself carry a kind besides the text.

#include <cassert>
#include <string>
#include <utility>
#include <variant>

namespace dravlen::fw {

enum class ErrorKind {
    Failed,                // the message says it all
    // The web engine the windows need cannot be used on this system (not installed, or not
    // starting): something the user must install. The message is the engine's own report.
    WebEngineUnavailable,
    // A file the program brings for its web engine is gone from the program's folder: the
    // installation is damaged. The message names the file and the folder.
    WebEngineFileMissing,
};

struct Error {
    std::string message;
    ErrorKind kind = ErrorKind::Failed;
};

inline Error make_error(std::string message) { return Error{std::move(message)}; }

template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}  // NOLINT(google-explicit-constructor)
    Result(Error error) : v_(std::in_place_index<1>, std::move(error)) {}  // NOLINT(google-explicit-constructor)

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { assert(ok()); return std::get<0>(v_); }
    const T& value() const& { assert(ok()); return std::get<0>(v_); }
    T&& value() && { assert(ok()); return std::get<0>(std::move(v_)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    const std::string& error() const { assert(!ok()); return std::get<1>(v_).message; }
    // The whole error, kind included, to pass on unchanged.
    const Error& failure() const { assert(!ok()); return std::get<1>(v_); }

private:
    std::variant<T, Error> v_;
};

template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error error) : error_(std::move(error)), failed_(true) {}  // NOLINT(google-explicit-constructor)

    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }
    const std::string& error() const { assert(failed_); return error_.message; }
    const Error& failure() const { assert(failed_); return error_; }

private:
    Error error_;
    bool failed_ = false;
};

inline Result<void> success() { return {}; }

}  // namespace dravlen::fw
