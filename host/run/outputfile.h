#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>

// The file named by -o. A regular file (or a new one) is written as a temporary file beside it,
// which takes its place only when the run ends or is interrupted: a failed run leaves the file as
// it was, and no reader ever sees half of it. A device or a pipe is written to directly.
class OutputFile
{
public:
    OutputFile() = default;
    ~OutputFile();
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;

    bool open(const QString &target, QString *error);
    int descriptor() const { return fd; }
    // The temporary file's path; empty when the target is written to directly.
    QByteArray temporaryPath() const { return temporary; }

    // Puts what was written in place of the target.
    bool commit(QString *error);
    // Drops what was written; the target stays as it was.
    void discard();
    // For a program that must end at once, from any thread: keeps the first `bytes` bytes and
    // puts them in place of the target, with nothing but system calls. Once commit or discard
    // has begun it waits a little for it to end instead.
    void commitAtOnce(quint64 bytes);

private:
    enum State
    {
        Closed,
        Open,
        Ending
    };
    bool claim();
    bool finishCommit(QString *error);
    void release() { state = Closed; }

    QString name;
    QByteArray final;
    QByteArray temporary;
    int fd = -1;
    std::atomic<int> state{Closed};
};

// True when both paths name the same existing file.
bool isSameFile(const QString &a, const QString &b);
