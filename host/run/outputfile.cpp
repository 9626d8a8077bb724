/*
 * Writes output to a temporary file next to its target, which ends by being renamed over the
 * target, renamed to the partial name, or unlinked. open() resolves links and prepares the paths
 * and the descriptor; after that one of commit, keepPartial, discard or keepPartialAtOnce finishes
 * the file. These compete through the atomic state, and the one that moves it from Open to Ending
 * owns the descriptor and the temporary file. An empty temporary path marks a target written to
 * directly, for which there is nothing to rename or unlink.
 */
#include "outputfile.h"

#include "partfiles.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

QString reason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// The path a link names, through every link of a chain; the path itself when it is no link.
// A dangling link gives the file it would name.
bool followLinks(const QString &path, QString *resolved, int *error)
{
    QString at = QFileInfo(path).absoluteFilePath();
    // A chain of 39 links still resolves, since the last pass must find a path that is no link; a
    // longer chain or a loop ends as ELOOP.
    for (int hops = 0; hops < 40; ++hops) {
        const QFileInfo info(at);
        if (!info.isSymLink()) {
            *resolved = info.exists() ? info.canonicalFilePath() : at;
            return true;
        }
        at = info.symLinkTarget();
    }
    *error = ELOOP;
    return false;
}

} // namespace

bool isSameFile(const QString &a, const QString &b)
{
    struct stat sa
    {
    }, sb{};
    // Device and inode together identify a file, so two hard links count as the same one; a path
    // that cannot be read gives false.
    return ::stat(QFile::encodeName(a).constData(), &sa) == 0 &&
           ::stat(QFile::encodeName(b).constData(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

OutputFile::~OutputFile()
{
    discard();
}

bool OutputFile::open(const QString &named, QString *error)
{
    target = named;
    auto fail = [&](const QString &why) {
        *error = QStringLiteral("cannot write '%1': %2").arg(target, why);
        return false;
    };
    QString resolved;
    int linkError = 0;
    if (!followLinks(target, &resolved, &linkError))
        return fail(reason(linkError));
    struct stat existing
    {
    };
    existedBefore = ::stat(QFile::encodeName(resolved).constData(), &existing) == 0;
    // Only a missing file may go on as a new one; any other stat failure ends here.
    if (!existedBefore && errno != ENOENT)
        return fail(reason(errno));
    if (existedBefore && !S_ISREG(existing.st_mode)) {
        fd = ::open(QFile::encodeName(resolved).constData(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        if (fd < 0)
            return fail(reason(errno));
        state = Open;
        return true;
    }

    // Built as bytes now, so that keepPartialAtOnce has no strings to convert later.
    final = QFile::encodeName(resolved);
    partial = final + ".partial";
    // Named as the user named the output, unless a link led elsewhere.
    shownPartial = QFileInfo(target).absoluteFilePath() == resolved
                       ? target + QStringLiteral(".partial")
                       : resolved + QStringLiteral(".partial");
    const QFileInfo finalInfo(resolved);
    removed = partfiles::removeLeftovers(finalInfo.absolutePath(), finalInfo.fileName());
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary = QFile::encodeName(finalInfo.absolutePath() + u'/' +
                                      partfiles::newName(finalInfo.fileName()));
        // 0666 less the umask, as the file would have been created directly.
        fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        // O_EXCL fails with EEXIST when the name is taken, and only then can another name help.
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0) {
        temporary.clear();
        return fail(QStringLiteral("cannot create a file beside it: %1").arg(reason(errno)));
    }
    // Held until the process ends: another run tells by it that the file is not a leftover.
    ::flock(fd, LOCK_EX | LOCK_NB);
    // The umask may have trimmed the mode given to open, so the old file's permission bits are set
    // explicitly.
    if (existedBefore)
        ::fchmod(fd, existing.st_mode & 07777);
    // Set last, because a thread that claims the file uses the descriptor and the paths at once.
    state = Open;
    return true;
}

bool OutputFile::claim()
{
    // The exchange succeeds only while state is Open, so a second ending, or one without a
    // successful open, gets false and leaves the file alone.
    int open = Open;
    return state.compare_exchange_strong(open, Ending);
}

bool OutputFile::commit(QString *error)
{
    if (!claim())
        return true;
    // A failed finishWriting has already unlinked the temporary file, so the move is tried only
    // after it succeeds.
    const bool done = finishWriting(error) && moveTo(final, error);
    release();
    return done;
}

bool OutputFile::keepPartial(bool *kept, QString *error)
{
    *kept = false;
    if (!claim())
        return true;
    struct stat written
    {
    };
    // The size has to be read before finishWriting closes the descriptor.
    const bool empty = !temporary.isEmpty() && ::fstat(fd, &written) == 0 && written.st_size == 0;
    bool done = finishWriting(error);
    if (done && empty)
        ::unlink(temporary.constData());
    else if (done)
        done = *kept = moveTo(partial, error);
    release();
    return done;
}

bool OutputFile::finishWriting(QString *error)
{
    // On disk before it takes a name: a crash must not leave an empty file.
    if (!temporary.isEmpty() && ::fsync(fd) != 0 && errno != EINVAL && errno != EROFS) {
        *error = QStringLiteral("cannot write '%1': %2").arg(target, reason(errno));
        ::close(fd);
        ::unlink(temporary.constData());
        return false;
    }
    // On Linux the descriptor is released even when close is interrupted, so EINTR counts as
    // closed and is not retried.
    if (::close(fd) != 0 && errno != EINTR) {
        *error = QStringLiteral("cannot write '%1': %2").arg(target, reason(errno));
        if (!temporary.isEmpty())
            ::unlink(temporary.constData());
        return false;
    }
    return true;
}

bool OutputFile::moveTo(const QByteArray &path, QString *error)
{
    // Both names lie in the same folder, so rename replaces an existing file in one step.
    if (temporary.isEmpty() || ::rename(temporary.constData(), path.constData()) == 0)
        return true;
    *error = QStringLiteral("cannot write '%1': %2").arg(QFile::decodeName(path), reason(errno));
    ::unlink(temporary.constData());
    return false;
}

void OutputFile::discard()
{
    if (!claim())
        return;
    ::close(fd);
    if (!temporary.isEmpty())
        ::unlink(temporary.constData());
    release();
}

// With 5000 bytes in the file and `bytes` at 4096, the partial file gets the first 4096; with 0
// the temporary file is just removed. `bytes` must not exceed what was written, since ftruncate
// would pad the file with zeros.
void OutputFile::keepPartialAtOnce(quint64 bytes)
{
    if (!claim()) {
        // At most 200 waits of 10 ms, about two seconds, for the ending already under way.
        for (int i = 0; i < 200 && state.load() == Ending; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return;
    }
    // State stays Ending from here on, so a later commit or the destructor finds nothing to claim.
    if (temporary.isEmpty())
        return;
    // A row the writer was still writing is cut off at the last whole one.
    if (bytes == 0 || ::ftruncate(fd, off_t(bytes)) != 0 ||
        ::rename(temporary.constData(), partial.constData()) != 0)
        ::unlink(temporary.constData());
}
