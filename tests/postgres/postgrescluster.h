// A throwaway PostgreSQL cluster for tests: created in a temporary folder, reachable only
// through a socket in that folder, run by an unprivileged user when the tests run as root,
// stopped and removed with the object.
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

struct PsqlResult
{
    bool ok = false;
    QString out;
    QString err;
};

class PostgresCluster
{
public:
    PostgresCluster();
    ~PostgresCluster();
    PostgresCluster(const PostgresCluster &) = delete;
    PostgresCluster &operator=(const PostgresCluster &) = delete;

    // Empty when the cluster runs; otherwise what went wrong, for the test to fail with.
    QString failure() const { return failure_; }

    // Runs psql with ON_ERROR_STOP on the cluster's database, the commands on its input.
    PsqlResult psql(const QString &commands) const;

    // Starts psql on the commands without waiting for it, for a session that stays open.
    void startPsql(QProcess &process, const QString &commands) const;

    // Rows of a query, fields split; NULL comes back as nullText.
    QList<QStringList> query(const QString &sql, QString *error) const;

    static QString nullText() { return QStringLiteral("<NULL>"); }

    // A libpq connection string for the cluster's database as `user`.
    QString connectionString(const QString &user = QString()) const;
    // Stops the server at once (clients are cut off), and starts it again.
    bool stop();
    bool start();
    // Logons of `user` over the socket need its password from now on; the others stay trusted.
    bool requirePassword(const QString &user);

private:
    QString tool(const QString &name) const;
    bool pgCtl(const QStringList &arguments, QString *output) const;
    bool run(const QString &program, const QStringList &arguments, QString *output) const;

    QTemporaryDir dir_;
    QString binDir_;
    QString user_; // who runs the server; empty: this process's user
    QString dataDir_;
    QString socketDir_;
    QString failure_;
    bool started_ = false;
};
