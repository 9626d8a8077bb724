#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <atomic>

// The file named by -o. A regular file (or a new one) is written as a temporary file beside it,
// `.NAME.part-PID-TAG`, which takes its place only when the run is complete: a failed or
// interrupted run leaves the file as it was, and no reader ever sees half of it. What an
// interrupted run wrote is kept as `NAME.partial`. A device or a pipe is written to directly.
// A link, working or dangling, is written through: the file it names is replaced or made.
class OutputFile
{
public:
    OutputFile() = default;
    ~OutputFile();
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;

    // Also removes the temporary files of this name that runs which no longer exist left.
    bool open(const QString &target, QString *error);
    int descriptor() const { return fd; }
    // The temporary file's path; empty when the target is written to directly.
    QByteArray temporaryPath() const { return temporary; }
    // Where an interrupted run keeps its rows, as the user would name it; empty when the target
    // is written to directly.
    QString partialName() const { return shownPartial; }
    // The target as the user named it.
    const QString &name() const { return target; }
    // Whether the target was there before the run.
    bool existed() const { return existedBefore; }
    // The leftovers that open() removed.
    const QStringList &removedLeftovers() const { return removed; }

    // Puts what was written in place of the target.
    bool commit(QString *error);
    // Keeps what was written as the partial file and leaves the target as it was. *kept is false
    // when nothing had been written, and then no partial file is made.
    bool keepPartial(bool *kept, QString *error);
    // Drops what was written; the target stays as it was.
    void discard();
    // For a program that must end at once, from any thread: keeps the first `bytes` bytes as the
    // partial file, with nothing but system calls. Once commit, keepPartial or discard has begun
    // it waits a little for it to end instead.
    void keepPartialAtOnce(quint64 bytes);

private:
    enum State
    {
        Closed,
        Open,
        Ending
    };
    bool claim();
    bool finishWriting(QString *error);
    bool moveTo(const QByteArray &path, QString *error);
    void release() { state = Closed; }

    QString target;
    QByteArray final;
    QByteArray partial;
    QByteArray temporary;
    QString shownPartial;
    QStringList removed;
    bool existedBefore = false;
    int fd = -1;
    std::atomic<int> state{Closed};
};

// True when both paths name the same existing file.
bool isSameFile(const QString &a, const QString &b);
