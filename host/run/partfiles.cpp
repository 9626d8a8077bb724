#include "partfiles.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace partfiles {
namespace {

QString prefixOf(const QString &fileName)
{
    return u'.' + fileName + QStringLiteral(".part-");
}

// The process that wrote a temporary file of ours, from the rest of its name; 0 when the name
// is not one that newName() gives.
pid_t ownerOf(QStringView rest)
{
    static const QRegularExpression pattern(QStringLiteral("^([1-9][0-9]{0,9})-[0-9a-z]{1,13}$"));
    const QRegularExpressionMatch match = pattern.match(rest.toString());
    if (!match.hasMatch())
        return 0;
    bool ok = false;
    const qlonglong pid = match.capturedView(1).toLongLong(&ok);
    return ok && pid <= 0x7fffffff ? pid_t(pid) : 0;
}

bool processIsGone(pid_t pid)
{
    return pid != ::getpid() && ::kill(pid, 0) != 0 && errno == ESRCH;
}

// Whether `name` in `folder` is a regular file of this user that nobody holds; it is removed
// while held, so that the check and the removal see the same file.
bool removeIfUnheld(int folder, const QByteArray &name)
{
    const int fd =
        ::openat(folder, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat held
    {
    }, named{};
    bool removed = false;
    if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && held.st_uid == ::geteuid() &&
        ::flock(fd, LOCK_SH | LOCK_NB) == 0 &&
        ::fstatat(folder, name.constData(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        named.st_dev == held.st_dev && named.st_ino == held.st_ino)
        removed = ::unlinkat(folder, name.constData(), 0) == 0;
    ::close(fd);
    return removed;
}

} // namespace

QString newName(const QString &fileName)
{
    return prefixOf(fileName) + QString::number(::getpid()) + u'-' +
           QString::number(QRandomGenerator::global()->generate64() % 1000000000000, 36);
}

QStringList removeLeftovers(const QString &folder, const QString &fileName)
{
    const QString prefix = prefixOf(fileName);
    // No name filter: a file name may hold the filter's own wildcards.
    const QStringList candidates =
        QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks);
    QStringList removed;
    const int dir =
        ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return removed;
    for (const QString &candidate : candidates) {
        if (!candidate.startsWith(prefix))
            continue;
        const pid_t owner = ownerOf(QStringView(candidate).mid(prefix.size()));
        if (owner > 0 && processIsGone(owner) && removeIfUnheld(dir, QFile::encodeName(candidate)))
            removed.append(candidate);
    }
    ::close(dir);
    return removed;
}

} // namespace partfiles
