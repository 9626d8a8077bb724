/*
 * Keeps a job's mark in a file between runs and lets one run at a time use it. startRun takes the
 * lock, reads the kept state and compares its job with the present one before it hands over the
 * mark; write later replaces the file through a temporary one. The lock lasts until the object is
 * destroyed, so the object must live until the run has written its state. write itself does not
 * check that the lock is held.
 */
#include "statefile.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

QString reason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

bool writeAll(int fd, const QByteArray &data)
{
    // One call may take only part of the data or be interrupted by a signal, so writing goes on
    // from done until all bytes are out.
    qsizetype done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.constData() + done, size_t(data.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

} // namespace

StateFile::~StateFile()
{
    // Closing the descriptor releases the flock; the lock file itself stays on disk.
    if (lockFd >= 0)
        ::close(lockFd);
}

bool StateFile::lock(QString *error)
{
    // The lock sits on a file of its own because write renames a new file over the state, and a
    // lock on the old file would not cover the new one.
    const QString lockName = path + QStringLiteral(".lock");
    lockFd = ::open(QFile::encodeName(lockName).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (lockFd < 0) {
        *error = QStringLiteral("cannot make the lock file '%1': %2").arg(lockName, reason(errno));
        return false;
    }
    if (::flock(lockFd, LOCK_EX | LOCK_NB) == 0)
        return true;
    // Saved first, since close may change errno.
    const int why = errno;
    ::close(lockFd);
    lockFd = -1;
    *error = why == EWOULDBLOCK
                 ? QStringLiteral("another run of the state '%1' is going (it holds '%2')")
                       .arg(path, lockName)
                 : QStringLiteral("cannot lock '%1': %2").arg(lockName, reason(why));
    return false;
}

bool StateFile::read(KeptState *state, bool *found, QString *error)
{
    QFile file(path);
    *found = file.exists();
    // A missing file is a success that leaves the state untouched.
    if (!*found)
        return true;
    if (!file.open(QIODevice::ReadOnly)) {
        *error =
            QStringLiteral("cannot read the state file '%1': %2").arg(path, file.errorString());
        return false;
    }
    QString why;
    if (!keptstate::parse(file.readAll(), state, &why)) {
        *error = QStringLiteral("the state file '%1' is damaged (%2); it is not taken as a first "
                                "run: remove it to read everything again")
                     .arg(path, why);
        return false;
    }
    return true;
}

bool StateFile::write(const KeptState &state, QString *error)
{
    const QFileInfo info(path);
    const QByteArray temporary =
        QFile::encodeName(info.absolutePath() + QStringLiteral("/.") + info.fileName() +
                          QStringLiteral(".new-%1").arg(::getpid()));
    auto fail = [&](int why) {
        *error = QStringLiteral("cannot write the state file '%1': %2").arg(path, reason(why));
        ::unlink(temporary.constData());
        return false;
    };
    const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return fail(errno);
    // On disk before it takes the name: a crash must leave the old mark or the new one.
    if (!writeAll(fd, keptstate::toJson(state)) || ::fsync(fd) != 0) {
        const int why = errno;
        ::close(fd);
        return fail(why);
    }
    if (::close(fd) != 0 && errno != EINTR)
        return fail(errno);
    if (::rename(temporary.constData(), QFile::encodeName(path).constData()) != 0)
        return fail(errno);
    return true;
}

bool StateFile::startRun(const QJsonObject &job, IncrementalStart *start, QString *error)
{
    KeptState kept;
    bool found = false;
    // Locked before reading, so that another run cannot replace the state in between.
    if (!lock(error) || !read(&kept, &found, error))
        return false;
    // Set on a first run too, which then returns with previousMark as the caller left it.
    start->markKept = true;
    if (!found)
        return true;
    const QString key = keptstate::firstDifference(kept.job, job);
    if (!key.isEmpty()) {
        *error = QStringLiteral("the state file '%1' belongs to another job (%2); give another "
                                "--state, or remove it to read everything again")
                     .arg(path, keptstate::differenceText(key, kept.job, job));
        return false;
    }
    start->previousMark = kept.mark;
    return true;
}
