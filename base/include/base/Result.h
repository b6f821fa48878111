// Result<T>: a value, or the reason there is none. The one way the project's own code reports a
// failure (outside the fixed signatures of the plug-in's exported and host-facing functions):
//
//     Result<JobSettings> job = JobSettings::open(path);
//     if (!job) return job.failure().within(path.string());
//     use(*job);
//
// A function that gives nothing back on success returns Status (Result<void>). Both are
// [[nodiscard]]: a result thrown away is a compile warning, and with BC_WERROR an error. Header
// only and free of any other part of the project, so that every part, the printing side
// included, can use it.
#pragma once

#include <cerrno>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

// What kind of failure it is, for the few callers that act on the kind rather than only pass the
// failure on (a configuration that does not exist is the defaults; a file another user may
// replace holds the job).
enum class FailureKind {
    Other,         // none of the kinds below
    NotFound,      // what was named does not exist (ENOENT, ENOTDIR)
    Permission,    // the caller may not reach it (EACCES, EPERM, EROFS)
    InvalidInput,  // a text or a file whose content is refused
    Busy,          // another holds it for now (a locked database, EBUSY, EAGAIN)
    Unavailable,   // a server or a library that cannot be reached or loaded
    Untrusted,     // a file that another user owns or may replace
};

// Why an operation failed: a text for people, naming what failed ("job.json: not a regular file"),
// and its kind.
struct Failure {
    std::string reason;
    FailureKind kind = FailureKind::Other;

    // The failure as its caller says it: "context: reason", of the same kind. The one way a
    // failure is passed up with what the caller was doing.
    [[nodiscard]] Failure within(const std::string& context) const {
        return Failure{context + ": " + reason, kind};
    }
};

// The kind of a failed system call's errno.
[[nodiscard]] constexpr FailureKind failureKindOfErrno(int error) noexcept {
    switch (error) {
    case ENOENT:
    case ENOTDIR:
        return FailureKind::NotFound;
    case EACCES:
    case EPERM:
    case EROFS:
        return FailureKind::Permission;
    case EBUSY:
    case EAGAIN:
        return FailureKind::Busy;
    default:
        return FailureKind::Other;
    }
}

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
    // The failure's kind; Other when ok().
    [[nodiscard]] FailureKind kind() const noexcept {
        return ok() ? FailureKind::Other : std::get<1>(state_).kind;
    }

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
    [[nodiscard]] FailureKind kind() const noexcept { return failure_.kind; }

private:
    Failure failure_;
    bool ok_ = true;
};

// Success of an operation that gives nothing back.
using Status = Result<void>;
