/*
 * Runs a throwaway PostgreSQL server for tests, reachable only over a Unix socket in a temporary
 * folder. The constructor finds the server programs, creates the database cluster and starts it;
 * when a step fails it leaves the reason in failure_ and started_ unset, which psql() then
 * reports. Server programs go through run(), which switches to another user when the tests run as
 * root, while psql runs as the calling user and gets in under the trust rule. stop() and start()
 * can be paired to restart the server on the same data, and the destructor shuts down whatever
 * still runs before dir_ goes.
 */
#include "postgrescluster.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <pwd.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

// Only the socket name depends on it: the server listens on no TCP port.
const char *const port = "54329";
// initdb creates this role, so connections don't depend on the name of the system user running the
// tests.
const char *const superUser = "orvanto";

// Debian keeps the server programs out of PATH, one folder per major version.
QString serverBinDir()
{
    QDir versions(QStringLiteral("/usr/lib/postgresql"));
    QStringList found = versions.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    // Newest version first, compared as numbers: as text, "9" would come before "15". A folder
    // name that isn't a whole number converts to 0 and sorts last.
    std::sort(found.begin(), found.end(),
              [](const QString &a, const QString &b) { return a.toInt() > b.toInt(); });
    for (const QString &v : found) {
        const QString bin = versions.filePath(v + QStringLiteral("/bin"));
        if (QFile::exists(bin + QStringLiteral("/pg_ctl")) &&
            QFile::exists(bin + QStringLiteral("/initdb")))
            return bin;
    }
    const QString pgCtl = QStandardPaths::findExecutable(QStringLiteral("pg_ctl"));
    // Follows symbolic links to the real program, then drops the file name: /opt/pg/bin/pg_ctl
    // gives /opt/pg/bin.
    return pgCtl.isEmpty() ? QString() : QFileInfo(pgCtl).canonicalFilePath().section(u'/', 0, -2);
}

// Takes effect for another user only when the process is root, which is the one case where the
// constructor calls it.
bool giveTo(const QString &path, const passwd *owner)
{
    return ::chown(QFile::encodeName(path).constData(), owner->pw_uid, owner->pw_gid) == 0;
}

} // namespace

PostgresCluster::PostgresCluster()
{
    binDir_ = serverBinDir();
    if (binDir_.isEmpty()) {
        failure_ = QStringLiteral("PostgreSQL is not installed (no initdb and pg_ctl in "
                                  "/usr/lib/postgresql/*/bin or on PATH); tools/install-deps.sh "
                                  "installs Debian's package postgresql");
        return;
    }
    if (!dir_.isValid()) {
        failure_ = QStringLiteral("no temporary folder: ") + dir_.errorString();
        return;
    }
    dataDir_ = dir_.filePath(QStringLiteral("data"));
    socketDir_ = dir_.filePath(QStringLiteral("socket"));
    QDir().mkpath(socketDir_);
    if (::geteuid() == 0) {
        // The server refuses to run as root.
        const passwd *owner = ::getpwnam("postgres");
        if (!owner)
            owner = ::getpwnam("nobody");
        if (!owner) {
            failure_ = QStringLiteral("running as root, and there is no user postgres or nobody "
                                      "to run the server");
            return;
        }
        // A non-empty user_ is what makes run() go through runuser, so it must be set before
        // initdb is called.
        user_ = QString::fromLocal8Bit(owner->pw_name);
        // The server's user can't create entries in dir_, which root owns, so the data folder is
        // made here and handed over; initdb accepts an existing folder if it is empty. Without
        // root, initdb creates it itself.
        QDir().mkpath(dataDir_);
        // A temporary folder starts out open to its owner alone. Execute permission for the others
        // lets the server's user pass through to data and socket without being able to list the
        // folder.
        QFile::setPermissions(dir_.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                               QFile::ExeGroup | QFile::ExeOther);
        if (!giveTo(dataDir_, owner) || !giveTo(socketDir_, owner)) {
            failure_ = QStringLiteral("cannot hand the cluster's folders to user ") + user_;
            return;
        }
    }
    QString output;
    // Trust lets local connections in without a password until requirePassword() changes the
    // rules. The C locale makes sort order independent of the machine, and skipping the sync saves
    // time on data that needn't survive a crash.
    if (!run(tool(QStringLiteral("initdb")),
             {QStringLiteral("-D"), dataDir_, QStringLiteral("-A"), QStringLiteral("trust"),
              QStringLiteral("-U"), QLatin1String(superUser), QStringLiteral("-E"),
              QStringLiteral("UTF8"), QStringLiteral("--locale=C"), QStringLiteral("--no-sync")},
             &output)) {
        failure_ = QStringLiteral("initdb failed: ") + output;
        return;
    }
    if (!start())
        return;
}

bool PostgresCluster::start()
{
    // -k puts the socket in our own folder and -F turns fsync off. Date style and time zone are
    // fixed so that query output is the same on any machine.
    const QString options = QStringLiteral("-k %1 -p %2 -F -c listen_addresses='' "
                                           "-c datestyle=iso -c timezone=UTC")
                                .arg(socketDir_, QLatin1String(port));
    QString output;
    // pg_ctl waits at most 120 seconds, less than the 180 that run() allows, so it can give up and
    // report by itself before being killed.
    if (!pgCtl({QStringLiteral("-l"), dataDir_ + QStringLiteral("/server.log"),
                QStringLiteral("-w"), QStringLiteral("-t"), QStringLiteral("120"),
                QStringLiteral("-o"), options, QStringLiteral("start")},
               &output)) {
        QFile log(dataDir_ + QStringLiteral("/server.log"));
        log.open(QIODevice::ReadOnly);
        failure_ = QStringLiteral("the server did not start: ") + output +
                   QString::fromUtf8(log.readAll());
        return false;
    }
    started_ = true;
    return true;
}

bool PostgresCluster::stop()
{
    QString output;
    // Fast mode disconnects clients and rolls back their open transactions instead of waiting for
    // them to leave.
    const bool stopped = pgCtl({QStringLiteral("-m"), QStringLiteral("fast"), QStringLiteral("-w"),
                                QStringLiteral("stop")},
                               &output);
    // After a failed stop started_ stays true, so the destructor tries again.
    if (stopped)
        started_ = false;
    return stopped;
}

bool PostgresCluster::pgCtl(const QStringList &arguments, QString *output) const
{
    return run(tool(QStringLiteral("pg_ctl")),
               QStringList{QStringLiteral("-D"), dataDir_} + arguments, output);
}

QString PostgresCluster::connectionString(const QString &user) const
{
    // A host that begins with a slash is taken by libpq as a socket folder, and the port selects
    // the socket file in it. An empty user means the superuser.
    return QStringLiteral("host='%1' port=%2 user=%3 dbname=postgres")
        .arg(socketDir_, QLatin1String(port), user.isEmpty() ? QLatin1String(superUser) : user);
}

bool PostgresCluster::requirePassword(const QString &user)
{
    QFile hba(dataDir_ + QStringLiteral("/pg_hba.conf"));
    if (!hba.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // The first matching line decides, so the user's own line must precede the general one. The
    // whole file is replaced: a second call for another user puts the first back under trust.
    hba.write(
        QStringLiteral("local all %1 scram-sha-256\nlocal all all trust\n").arg(user).toUtf8());
    // Closing flushes the text to disk before the server is told to read it again. Sessions
    // already open are not affected by the reload.
    hba.close();
    QString output;
    return pgCtl({QStringLiteral("reload")}, &output);
}

PostgresCluster::~PostgresCluster()
{
    // Immediate mode skips the orderly shutdown, which is fine because the data is about to be
    // deleted. The server must be gone before dir_ is destroyed, after this body.
    if (started_) {
        QString output;
        run(tool(QStringLiteral("pg_ctl")),
            {QStringLiteral("-D"), dataDir_, QStringLiteral("-m"), QStringLiteral("immediate"),
             QStringLiteral("-w"), QStringLiteral("stop")},
            &output);
    }
    // The temporary folder goes with dir_.
}

QString PostgresCluster::tool(const QString &name) const
{
    return binDir_ + u'/' + name;
}

bool PostgresCluster::run(const QString &program, const QStringList &arguments,
                          QString *output) const
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    // The server's user may have no access to the caller's current folder, but it can enter this
    // one.
    process.setWorkingDirectory(dir_.path());
    if (user_.isEmpty())
        process.start(program, arguments);
    else
        process.start(QStringLiteral("runuser"),
                      QStringList{QStringLiteral("-u"), user_, QStringLiteral("--"), program} +
                          arguments);
    const bool finished = process.waitForFinished(180000);
    *output = QString::fromLocal8Bit(process.readAll());
    if (!finished) {
        // Waiting after the kill collects the child before the QProcess object is destroyed.
        process.kill();
        process.waitForFinished();
        *output += QStringLiteral(" (timed out)");
        return false;
    }
    // The exit code means something only after a normal exit, so a crash is ruled out first.
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

PsqlResult PostgresCluster::psql(const QString &commands) const
{
    PsqlResult result;
    if (!started_) {
        result.err = failure_;
        return result;
    }
    QProcess process;
    // -X ignores the user's psqlrc, and ON_ERROR_STOP turns the first SQL error into a failing
    // exit code. Unaligned, rows-only output with unit separators and NULs is the form query()
    // splits; NULL is printed as nullText().
    process.start(tool(QStringLiteral("psql")), {QStringLiteral("-X"),
                                                 QStringLiteral("-q"),
                                                 QStringLiteral("-h"),
                                                 socketDir_,
                                                 QStringLiteral("-p"),
                                                 QLatin1String(port),
                                                 QStringLiteral("-U"),
                                                 QLatin1String(superUser),
                                                 QStringLiteral("-d"),
                                                 QStringLiteral("postgres"),
                                                 QStringLiteral("-v"),
                                                 QStringLiteral("ON_ERROR_STOP=1"),
                                                 QStringLiteral("-A"),
                                                 QStringLiteral("-t"),
                                                 QStringLiteral("-F"),
                                                 QString(QChar(0x1F)),
                                                 QStringLiteral("-0"),
                                                 QStringLiteral("-P"),
                                                 QStringLiteral("null=") + nullText(),
                                                 QStringLiteral("-f"),
                                                 QStringLiteral("-")});
    process.write(commands.toUtf8());
    // psql reads its commands from standard input and ends at end of file; without this it would
    // wait until the timeout.
    process.closeWriteChannel();
    const bool finished = process.waitForFinished(300000);
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
    if (!finished) {
        process.kill();
        process.waitForFinished();
        result.err += QStringLiteral(" (psql timed out)");
        return result;
    }
    result.ok = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    return result;
}

// Returns without waiting, so a test can have several sessions at work at once. The caller owns
// the process, must keep it alive and waits for it; the commands are sent while the caller waits
// on it or runs an event loop. Output keeps psql's default layout, unlike that of psql().
void PostgresCluster::startPsql(QProcess &process, const QString &commands) const
{
    process.start(tool(QStringLiteral("psql")),
                  {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-h"), socketDir_,
                   QStringLiteral("-p"), QLatin1String(port), QStringLiteral("-U"),
                   QLatin1String(superUser), QStringLiteral("-d"), QStringLiteral("postgres"),
                   QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-f"),
                   QStringLiteral("-")});
    process.write(commands.toUtf8());
    process.closeWriteChannel();
}

// Sets *error only on failure, so an empty list alone doesn't tell a failed query from one without
// rows.
QList<QStringList> PostgresCluster::query(const QString &sql, QString *error) const
{
    const PsqlResult r = psql(sql + QStringLiteral(";\n"));
    QList<QStringList> rows;
    if (!r.ok) {
        *error = r.err;
        return rows;
    }
    // Records end with NUL and fields with the unit separator, which no value here holds.
    QString out = r.out;
    if (out.endsWith(u'\n'))
        out.chop(1);
    // Two rows (1, a) and (2, b) arrive as 1 US a NUL 2 US b NUL and split into three pieces, the
    // last one empty. Only that one is dropped, so a final row holding a single empty string is
    // kept, and no output at all gives no rows.
    QStringList records = out.split(QChar(0));
    if (!records.isEmpty() && records.constLast().isEmpty())
        records.removeLast();
    for (const QString &record : std::as_const(records))
        rows.append(record.split(QChar(0x1F)));
    return rows;
}
