// What the kernel tells of a thread or process, for a test that must wait until another one has
// got somewhere: a sleep of a guessed length passes on an idle machine and fails on a loaded one.
#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QString>

#include <chrono>
#include <thread>

#include <sys/types.h>
#include <unistd.h>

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

// The threads of this process other than the calling one, and whether all of them sleep in a
// wait: a run whose threads all sleep has got to its calls, throttles or hand-overs.
struct OtherThreads
{
    int count = 0;
    bool allAsleep = true;
};

inline OtherThreads otherThreads()
{
    OtherThreads others;
    const QString self = QString::number(gettid());
    for (const QString &tid :
         QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (tid == self)
            continue;
        const char state = threadState(pid_t(tid.toInt()));
        if (state == 0)
            continue;
        ++others.count;
        others.allAsleep = others.allAsleep && state == 'S';
    }
    return others;
}

// Waits until at least `atLeast` other threads exist and all of them sleep, seen twice in a row
// so that one thread caught between two steps does not count; false when giveUpMs passed first.
inline bool waitUntilOthersAsleep(int atLeast, int giveUpMs)
{
    const QDeadlineTimer giveUp(giveUpMs);
    int seen = 0;
    while (seen < 2 && !giveUp.hasExpired()) {
        const OtherThreads others = otherThreads();
        seen = others.count >= atLeast && others.allAsleep ? seen + 1 : 0;
        if (seen < 2)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return seen == 2;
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
