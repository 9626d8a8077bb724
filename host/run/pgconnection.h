#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <libpq-fe.h>

// One libpq connection. Statements are texts of our own, with identifiers escaped by libpq and
// every value a parameter; the caller keeps it to one thread at a time.
class PgConnection
{
public:
    PgConnection() = default;
    ~PgConnection();
    PgConnection(const PgConnection &) = delete;
    PgConnection &operator=(const PgConnection &) = delete;

    // conninfo is a connection string or URI; passwords come from it, PGPASSWORD or ~/.pgpass
    // as libpq takes them. The error is libpq's, which never holds the password.
    bool connect(const QString &conninfo, QString *error);
    PGconn *handle() const { return conn; }
    // Closes the connection: the server rolls back whatever is open.
    void close();

    // A statement without parameters or result rows.
    bool exec(const QByteArray &sql, QString *error);
    // The same, with the number of rows the statement inserted, updated or deleted.
    bool execCounted(const QByteArray &sql, const QStringList &parameters, quint64 *affected,
                     QString *error);
    // A statement with text parameters (a null QString is NULL); its rows, NULL as a null
    // QString.
    bool query(const QByteArray &sql, const QStringList &parameters, QList<QStringList> *rows,
               QString *error);

    QByteArray identifier(const QString &name) const;
    // For the one statement that takes no parameter (COMMENT ON).
    QByteArray literal(const QString &text) const;

    // PostgreSQL's message of a failed result: the message, its detail and hint.
    static QString resultError(const PGresult *result);
    QString connectionError() const;
    // The SQLSTATE of the last failed statement.
    QByteArray lastSqlState() const { return sqlState; }

private:
    PGconn *conn = nullptr;
    bool run(const QByteArray &sql, const QStringList &parameters, QList<QStringList> *rows,
             quint64 *affected, QString *error);

    QByteArray sqlState;
};
