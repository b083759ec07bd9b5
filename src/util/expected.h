// A value or a message for the user: what operations that can fail return.
#pragma once

#include <cstdlib>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>

namespace vel {

// The failure side of an Expected: the user's message (Italian).
struct Failure {
    std::string message;
};

template <class T>
class [[nodiscard]] Expected {
public:
    Expected(T value) : value_(std::move(value)) {}
    Expected(Failure failure) : message_(std::move(failure.message)) {}

    bool ok() const { return value_.has_value(); }
    explicit operator bool() const { return ok(); }

    // The value; asking for it on a failure stops the program.
    T& value() & { check(); return *value_; }
    const T& value() const& { check(); return *value_; }
    T&& value() && { check(); return std::move(*value_); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    // The message; empty on success.
    const std::string& message() const { return message_; }

private:
    void check() const {
        if (!value_) {
            std::fprintf(stderr, "Expected::value() on a failure: %s\n", message_.c_str());
            std::abort();
        }
    }
    std::optional<T> value_;
    std::string message_;
};

}  // namespace vel
