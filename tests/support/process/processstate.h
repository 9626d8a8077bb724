// What the kernel tells of a thread or process, for a test that must wait until another one has
// got somewhere: a sleep of a guessed length passes on an idle machine and fails on a loaded one.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <sys/types.h>

namespace processstate {

// The state letter of a thread of this process ('R' running, 'S' asleep in a wait, ...), or 0
// when it has ended.
inline char threadState(pid_t tid)
{
    QFile stat(QStringLiteral("/proc/self/task/%1/stat").arg(tid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    // "tid (name) S ...": the name may hold blanks and parentheses.
    const QByteArray line = stat.readAll();
    const qsizetype end = line.lastIndexOf(')');
    return end >= 0 && end + 2 < line.size() ? line[end + 2] : char(0);
}

// Whether `signal` waits, sent to process `pid` and not yet taken by any of its threads.
inline bool signalPending(qint64 pid, int signal)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("ShdPnd:"))
            return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (signal - 1)) & 1;
    return false;
}

} // namespace processstate
