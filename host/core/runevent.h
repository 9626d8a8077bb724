#pragma once

#include <QString>

// What a running action tells its host beside rows and the log, so that a host can show it as
// it happens (a studio's "retry 2 of 3 in 5 s…").
struct RunEvent
{
    enum class Kind
    {
        // A call or a logon failed in a way worth trying again: try `attempt` of `of` follows
        // after `seconds`.
        Retry,
        // The run failed: `text` is the first error of the system or connection that ended it.
        Failed
    };

    Kind kind = Kind::Retry;
    int attempt = 0;
    int of = 0;
    int seconds = 0;
    QString text;
};
