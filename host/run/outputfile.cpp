#include "outputfile.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

QString reason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

bool isSameFile(const QString &a, const QString &b)
{
    struct stat sa
    {
    }, sb{};
    return ::stat(QFile::encodeName(a).constData(), &sa) == 0 &&
           ::stat(QFile::encodeName(b).constData(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

OutputFile::~OutputFile()
{
    discard();
}

bool OutputFile::open(const QString &target, QString *error)
{
    name = target;
    const QFileInfo info(target);
    struct stat existing
    {
    };
    const bool exists = info.exists();
    // Through a link the file it names is replaced, and the link stays.
    const QString path = exists ? info.canonicalFilePath() : info.absoluteFilePath();
    if (exists && ::stat(QFile::encodeName(path).constData(), &existing) != 0) {
        *error = QStringLiteral("cannot write '%1': %2").arg(target, reason(errno));
        return false;
    }
    if (exists && !S_ISREG(existing.st_mode)) {
        fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        if (fd < 0) {
            *error = QStringLiteral("cannot write '%1': %2").arg(target, reason(errno));
            return false;
        }
        state = Open;
        return true;
    }

    final = QFile::encodeName(path);
    const QFileInfo finalInfo(path);
    const QString stem = finalInfo.absolutePath() + QStringLiteral("/.") + finalInfo.fileName() +
                         QStringLiteral(".part-");
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary = QFile::encodeName(
            stem + QString::number(QRandomGenerator::global()->generate64() % 1000000000, 36));
        // 0666 less the umask, as the file would have been created directly.
        fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0) {
        *error = QStringLiteral("cannot write '%1': cannot create a file beside it: %2")
                     .arg(target, reason(errno));
        temporary.clear();
        return false;
    }
    if (exists)
        ::fchmod(fd, existing.st_mode & 07777);
    state = Open;
    return true;
}

bool OutputFile::claim()
{
    int open = Open;
    return state.compare_exchange_strong(open, Ending);
}

bool OutputFile::commit(QString *error)
{
    if (!claim())
        return true;
    const bool done = finishCommit(error);
    release();
    return done;
}

bool OutputFile::finishCommit(QString *error)
{
    // On disk before it takes the old file's place: a crash must not leave an empty file.
    if (!temporary.isEmpty() && ::fsync(fd) != 0 && errno != EINVAL && errno != EROFS) {
        *error = QStringLiteral("cannot write '%1': %2").arg(name, reason(errno));
        ::close(fd);
        ::unlink(temporary.constData());
        return false;
    }
    if (::close(fd) != 0 && errno != EINTR) {
        *error = QStringLiteral("cannot write '%1': %2").arg(name, reason(errno));
        if (!temporary.isEmpty())
            ::unlink(temporary.constData());
        return false;
    }
    if (!temporary.isEmpty() && ::rename(temporary.constData(), final.constData()) != 0) {
        *error = QStringLiteral("cannot write '%1': %2").arg(name, reason(errno));
        ::unlink(temporary.constData());
        return false;
    }
    return true;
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

void OutputFile::commitAtOnce(quint64 bytes)
{
    if (!claim()) {
        for (int i = 0; i < 200 && state.load() == Ending; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return;
    }
    if (temporary.isEmpty())
        return;
    // A row the writer was still writing is cut off at the last whole one.
    if (::ftruncate(fd, off_t(bytes)) != 0) {
        ::unlink(temporary.constData());
        return;
    }
    ::rename(temporary.constData(), final.constData());
}
