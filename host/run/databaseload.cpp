#include "databaseload.h"

#include "pgloadsteps.h"

#include <actionitem.h>
#include <mainui.h>

namespace {

// Well beyond what libpq's buffer and the sockets between us and the server hold.
constexpr quint64 keyWindowBytes = quint64(64) << 20;

} // namespace

DatabaseLoad::DatabaseLoad(PgConnection &conn, const PgTarget &target, ActionItem *action,
                           const QString &sapTable, std::function<void()> stopRun)
    : conn(conn), target(target), action(action), sapTable(sapTable), stopRun(std::move(stopRun)),
      keys(keyWindowBytes)
{}

DatabaseLoad::~DatabaseLoad()
{
    rollback();
}

QString DatabaseLoad::tableShown() const
{
    return (state.schema.isEmpty() ? QString() : state.schema + u'.') + target.table;
}

bool DatabaseLoad::begin(QString *error)
{
    return pgload::begin(conn, error) && inspectTarget(conn, target, &state, error);
}

void DatabaseLoad::failLoad(const QString &why)
{
    if (failure.isEmpty())
        failure = why;
    if (stopRun)
        stopRun();
}

bool DatabaseLoad::startTable()
{
    started = true;
    const QList<OutputColumnInfo> fields = action->getOutputColumnInfo();
    if (fields.isEmpty()) {
        failLoad(QStringLiteral("the action does not say what its columns are"));
        return false;
    }
    const bool withoutDigits = std::any_of(fields.begin(), fields.end(), [](const auto &f) {
        return !f.fromDictionary && postgresType(f) == u"numeric";
    });
    if (withoutDigits)
        MainUI::addLog(4, QStringLiteral("the numbers of table %1 become numeric without a "
                                         "precision: their digits are not known")
                              .arg(tableShown()));
    columns = postgresColumns(fields);
    QString error;
    if (!pgload::createTable(conn, state, columns, &newTable, &error) ||
        !pgload::startCopy(conn, state, newTable, columns, &error)) {
        failLoad(QStringLiteral("cannot create the new table for %1: %2").arg(tableShown(), error));
        return false;
    }
    encoder = std::make_unique<CopyRowEncoder>(columns);
    stream = std::make_unique<CopyStream>(conn.handle(), stopRun);
    return true;
}

void DatabaseLoad::rowReady(int pin, const OneRow &row)
{
    if (pin != 0 || !failure.isEmpty())
        return;
    if (!started && !startTable())
        return;
    if (!stream)
        return;
    QByteArray &chunk = stream->chunk();
    const qsizetype before = chunk.size();
    key.clear();
    encoder->append(row, chunk, key);
    bytesEncoded += quint64(chunk.size() - before);
    keys.add(bytesEncoded, key);
    rowCount.fetch_add(1, std::memory_order_relaxed);
    stream->handOver();
}

void DatabaseLoad::rowsEnded(bool done)
{
    complete = done;
    if (done && !started)
        startTable();
}

QString DatabaseLoad::failureText()
{
    if (!failure.isEmpty())
        return failure;
    if (!stream || !stream->failed())
        return QString();
    QString text = QStringLiteral("PostgreSQL: ") + stream->error();
    if (stream->failedLine() > 0) {
        const std::optional<QByteArray> k = keys.keyOfLine(stream->failedLine());
        QString where = QStringLiteral("row %1").arg(stream->failedLine());
        if (k && !k->isEmpty())
            where += QStringLiteral(" (key %1)").arg(encoder->describeKey(*k));
        if (!stream->failedColumn().isEmpty())
            where += QStringLiteral(", column %1").arg(stream->failedColumn());
        text = QStringLiteral("PostgreSQL refused %1 of table %2: %3")
                   .arg(where, tableShown(), stream->error());
    }
    return text;
}

bool DatabaseLoad::commit(QString *error)
{
    if (!complete || !stream) {
        *error = failureText();
        if (error->isEmpty())
            *error = QStringLiteral("the run did not end");
        return false;
    }
    if (!stream->finish(false)) {
        *error = failureText();
        return false;
    }
    QStringList notices;
    if (!pgload::replaceTable(conn, target, state, newTable, sapTable, &notices, error))
        return false;
    for (const QString &n : std::as_const(notices))
        MainUI::addLog(4, n);
    stream.reset();
    return true;
}

void DatabaseLoad::rollback()
{
    if (stream)
        stream->finish(true);
    stream.reset();
    if (conn.handle() && PQstatus(conn.handle()) == CONNECTION_OK &&
        PQtransactionStatus(conn.handle()) != PQTRANS_IDLE) {
        QString ignored;
        conn.exec("ROLLBACK", &ignored);
    }
}
