#pragma once

#include "saperror.h"

#include <optional>
#include <utility>

// How a step of talking to SAP, or of a run, came out: it went on, or it ended. An end carries
// the error that caused it; an end without one is a stop, or an end whose error was told
// already.
class [[nodiscard]] Result
{
public:
    static Result on() { return Result(true); }
    static Result end() { return Result(false); }
    static Result fail(SapError error)
    {
        Result result(false);
        result.error_ = std::move(error);
        return result;
    }

    bool goesOn() const { return goesOn_; }
    bool ended() const { return !goesOn_; }
    // The error that ended the step; null when it went on or was stopped.
    const SapError *error() const { return error_ ? &*error_ : nullptr; }
    // Ended by an error worth trying again on a fresh connection.
    bool retryable() const { return error_ && error_->retry == Retry::Yes; }

private:
    explicit Result(bool goesOn) : goesOn_(goesOn) {}

    bool goesOn_;
    std::optional<SapError> error_;
};
