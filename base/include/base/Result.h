// Result<T>: a value, or the reason there is none. The one way the project's own code reports a
// failure (outside the fixed signatures of the plug-in's exported and host-facing functions):
//
//     Result<JobSettings> job = JobSettings::open(path);
//     if (!job) return Failure{path.string() + ": " + job.reason()};
//     use(*job);
//
// A function that gives nothing back on success returns Status (Result<void>). Both are
// [[nodiscard]]: a result thrown away is a compile warning, and with BC_WERROR an error. Header
// only and free of any other part of the project, so that every part, the printing side
// included, can use it.
#pragma once

#include <string>
#include <type_traits>
#include <utility>
#include <variant>

// Why an operation failed: a text for people, naming what failed ("job.json: not a regular file").
struct Failure {
    std::string reason;
};

template <class T>
class [[nodiscard]] Result {
    static_assert(!std::is_same_v<std::remove_cv_t<T>, Failure>, "a Result of a Failure");

public:
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit
    Result(Failure failure) : state_(std::in_place_index<1>, std::move(failure)) {}  // NOLINT

    [[nodiscard]] bool ok() const noexcept { return state_.index() == 0; }
    explicit operator bool() const noexcept { return ok(); }

    // The value; only when ok().
    [[nodiscard]] T& value() & { return std::get<0>(state_); }
    [[nodiscard]] const T& value() const& { return std::get<0>(state_); }
    [[nodiscard]] T&& value() && { return std::get<0>(std::move(state_)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T&& operator*() && { return std::move(*this).value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    // The reason; empty when ok().
    [[nodiscard]] const std::string& reason() const noexcept {
        static const std::string none;
        return ok() ? none : std::get<1>(state_).reason;
    }
    // The failure, to hand on unchanged; only when !ok().
    [[nodiscard]] Failure failure() const { return std::get<1>(state_); }

private:
    std::variant<T, Failure> state_;
};

template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Failure failure) : failure_(std::move(failure)), ok_(false) {}  // NOLINT: implicit

    [[nodiscard]] bool ok() const noexcept { return ok_; }
    explicit operator bool() const noexcept { return ok_; }
    [[nodiscard]] const std::string& reason() const noexcept { return failure_.reason; }
    [[nodiscard]] Failure failure() const { return failure_; }

private:
    Failure failure_;
    bool ok_ = true;
};

// Success of an operation that gives nothing back.
using Status = Result<void>;
