/*
 * Wraps a libpq connection and turns its C results and errors into Qt types. After connect, exec,
 * execCounted and query all go through run, which binds the parameters, checks the status and
 * fills in whichever of rows and row count the caller asked for. Failures come back as false with
 * a message, and run also records the SQLSTATE. The object owns the connection and finishes it in
 * close, which the destructor calls too.
 */
#include "pgconnection.h"

#include <memory>
#include <vector>

namespace {

struct ResultDeleter
{
    void operator()(PGresult *r) const { PQclear(r); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

QString trimmedText(const char *text)
{
    // libpq gives a null pointer for an absent error field and ends its messages with a newline.
    return QString::fromUtf8(text ? text : "").trimmed();
}

} // namespace

PgConnection::~PgConnection()
{
    close();
}

void PgConnection::close()
{
    if (conn)
        PQfinish(conn);
    conn = nullptr;
}

bool PgConnection::connect(const QString &conninfo, QString *error)
{
    const QByteArray info = conninfo.toUtf8();
    const char *keywords[] = {"dbname", "fallback_application_name", "client_encoding", nullptr};
    const char *values[] = {info.constData(), "orvanto-run", "UTF8", nullptr};
    // The final 1 lets libpq expand dbname as a connection string or URI. Entries after it win
    // over the same keywords inside it, so the encoding is UTF8 whatever conninfo says, as the
    // conversions here require.
    conn = PQconnectdbParams(keywords, values, 1);
    if (conn && PQstatus(conn) == CONNECTION_OK)
        return true;
    *error = QStringLiteral("cannot connect to PostgreSQL: ") +
             (conn ? connectionError() : QStringLiteral("out of memory"));
    // Only after the message was read, since it belongs to the connection.
    close();
    return false;
}

QString PgConnection::connectionError() const
{
    return trimmedText(PQerrorMessage(conn));
}

// Message M with detail D and hint H becomes "M (D); H". A result without a primary message field
// gives its whole error text.
QString PgConnection::resultError(const PGresult *result)
{
    QString text = trimmedText(PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY));
    if (text.isEmpty())
        return trimmedText(PQresultErrorMessage(result));
    const QString detail = trimmedText(PQresultErrorField(result, PG_DIAG_MESSAGE_DETAIL));
    if (!detail.isEmpty())
        text += QStringLiteral(" (") + detail + u')';
    const QString hint = trimmedText(PQresultErrorField(result, PG_DIAG_MESSAGE_HINT));
    if (!hint.isEmpty())
        text += QStringLiteral("; ") + hint;
    return text;
}

bool PgConnection::exec(const QByteArray &sql, QString *error)
{
    return query(sql, {}, nullptr, error);
}

bool PgConnection::execCounted(const QByteArray &sql, const QStringList &parameters,
                               quint64 *affected, QString *error)
{
    return run(sql, parameters, nullptr, affected, error);
}

bool PgConnection::query(const QByteArray &sql, const QStringList &parameters,
                         QList<QStringList> *rows, QString *error)
{
    return run(sql, parameters, rows, nullptr, error);
}

bool PgConnection::run(const QByteArray &sql, const QStringList &parameters,
                       QList<QStringList> *rows, quint64 *affected, QString *error)
{
    // Owns the bytes that values points into, so it must live until PQexecParams returns.
    std::vector<QByteArray> texts;
    std::vector<const char *> values;
    texts.reserve(size_t(parameters.size()));
    for (const QString &p : parameters) {
        texts.push_back(p.toUtf8());
        // A null QString is sent as NULL, an empty one as an empty string.
        values.push_back(p.isNull() ? nullptr : texts.back().constData());
    }
    const Result result(PQexecParams(conn, sql.constData(), int(values.size()), nullptr,
                                     values.data(), nullptr, nullptr, 0));
    // libpq returns no result at all when, for example, memory runs out; that counts as a fatal
    // error.
    const ExecStatusType status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        sqlState =
            result ? QByteArray(PQresultErrorField(result.get(), PG_DIAG_SQLSTATE)) : QByteArray();
        *error = result ? resultError(result.get()) : connectionError();
        if (error->isEmpty())
            *error = connectionError();
        return false;
    }
    // Statements without a row count give an empty text here, which becomes 0.
    if (affected)
        *affected = QByteArray(PQcmdTuples(result.get())).toULongLong();
    if (rows) {
        // Reached only on success; after a failure the caller's rows are as they were.
        rows->clear();
        for (int r = 0; r < PQntuples(result.get()); ++r) {
            QStringList row;
            for (int c = 0; c < PQnfields(result.get()); ++c)
                row.append(PQgetisnull(result.get(), r, c)
                               ? QString()
                               : QString::fromUtf8(PQgetvalue(result.get(), r, c)));
            rows->append(row);
        }
    }
    return true;
}

// The result includes the double quotes: a"b becomes "a""b". It is empty when libpq refuses the
// text, so check it before building a statement; connectionError then has the reason.
QByteArray PgConnection::identifier(const QString &name) const
{
    const QByteArray utf8 = name.toUtf8();
    char *escaped = PQescapeIdentifier(conn, utf8.constData(), size_t(utf8.size()));
    if (!escaped)
        return QByteArray();
    QByteArray out(escaped);
    PQfreemem(escaped);
    return out;
}

// Adds the single quotes itself, so it's becomes 'it''s' and the caller must not quote again. Like
// identifier, it needs an open connection and gives an empty result on failure.
QByteArray PgConnection::literal(const QString &text) const
{
    const QByteArray utf8 = text.toUtf8();
    char *escaped = PQescapeLiteral(conn, utf8.constData(), size_t(utf8.size()));
    if (!escaped)
        return QByteArray();
    QByteArray out(escaped);
    PQfreemem(escaped);
    return out;
}
