/*
 * Loads the rows of a run into a PostgreSQL table within one transaction, by replacing the table
 * or merging into it by key. begin opens the transaction and takes the lock of the target's name;
 * the first row, or the end of an empty run, sets up the COPY, and rowReady then encodes rows into
 * the CopyStream. For deletes, keysBegin ends that COPY and opens a second one for the keys.
 * commit ends the COPY still open, applies the result, stores or forgets the mark and commits;
 * before that, rollback or the destructor undoes the load.
 */
#include "databaseload.h"

#include "pgloadsteps.h"
#include "pgmerge.h"
#include "pgmergesteps.h"
#include "pgstate.h"

#include <actionitem.h>
#include <mainui.h>

namespace {

// Well beyond what libpq's buffer and the sockets between us and the server hold.
constexpr quint64 keyWindowBytes = quint64(64) << 20;

} // namespace

DatabaseLoad::DatabaseLoad(PgConnection &conn, const PgTarget &target, ActionItem *action,
                           const QString &sapTable, bool merge, std::function<void()> stopRun)
    : conn(conn), target(target), action(action), sapTable(sapTable), stopRun(std::move(stopRun)),
      merge(merge), keys(keyWindowBytes)
{}

DatabaseLoad::~DatabaseLoad()
{
    // After a commit this finds no transaction open and sends nothing.
    rollback();
}

QString DatabaseLoad::tableShown() const
{
    return (state.schema.isEmpty() ? QString() : state.schema + u'.') + target.table;
}

bool DatabaseLoad::begin(bool withState, QString *error)
{
    // Made on its own and committed at once: made in the load's transaction, it would hold up
    // the first run of every other target until this one ends.
    if (withState && (!inspectTarget(conn, target, &state, error) ||
                      !pgstate::ensureTable(conn, state.schema, error)))
        return false;
    // The target is inspected again inside the transaction, since it may have changed after the
    // look before it.
    if (!pgload::begin(conn, error) || !inspectTarget(conn, target, &state, error))
        return false;
    bool taken = false;
    if (!pgstate::lockTarget(conn, qualifiedName(), &taken, error))
        return false;
    // lockTarget succeeds even when another run holds the lock, so taken is checked apart from it.
    // The transaction stays open until rollback ends it.
    if (!taken)
        *error = QStringLiteral("another run is loading it (it holds the lock of that name); "
                                "nothing was changed");
    return taken;
}

bool DatabaseLoad::readState(KeptState *kept, bool *found, QString *error)
{
    return pgstate::read(conn, state.schema, qualifiedName(), kept, found, error);
}

void DatabaseLoad::failLoad(const QString &why)
{
    // The first reason is kept, as later ones may only follow from it. stopRun is also handed to
    // the streams, which call it from their writer threads, so it may run more than once and on
    // different threads.
    if (failure.isEmpty())
        failure = why;
    if (stopRun)
        stopRun();
}

bool DatabaseLoad::startTable()
{
    // Set before anything can fail, so that a failed start is not tried again with the next row.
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
    return startRows();
}

bool DatabaseLoad::startRows()
{
    QString error;
    if (merge) {
        const QString keyProblem = pgmerge::keyProblem(columns);
        if (!keyProblem.isEmpty()) {
            failLoad(QStringLiteral("a merge needs the key of SAP table %1, and %2")
                         .arg(sapTable, keyProblem));
            return false;
        }
        if (!pgmerge::prepare(conn, target, state, sapTable, columns, &error)) {
            failLoad(error);
            return false;
        }
    } else if (!pgload::createTable(conn, state, columns, &newTable, &error) ||
               !pgload::startCopy(conn, state, newTable, columns, &error)) {
        failLoad(QStringLiteral("cannot create the new table for %1: %2").arg(tableShown(), error));
        return false;
    }
    encoder = std::make_unique<CopyRowEncoder>(columns);
    // The connection has to be in COPY IN state here: the stream's thread drives it from now on,
    // and nothing else may use it before finish.
    stream = std::make_unique<CopyStream>(conn.handle(), stopRun);
    return true;
}

void DatabaseLoad::rowReady(int pin, const OneRow &row)
{
    if (pin != 0 || !failure.isEmpty())
        return;
    if (!started && !startTable())
        return;
    if (!stream || rowsSent)
        return;
    QByteArray &chunk = stream->chunk();
    const qsizetype before = chunk.size();
    key.clear();
    encoder->append(row, chunk, key);
    // The chunk may already hold earlier rows, hence the difference. keys gets the running end of
    // each line: rows of 120 and 80 bytes are added at 120 and 200.
    bytesEncoded += quint64(chunk.size() - before);
    keys.add(bytesEncoded, key);
    rowCount.fetch_add(1, std::memory_order_relaxed);
    stream->handOver();
}

void DatabaseLoad::rowsEnded(bool done)
{
    complete = done;
    // A finished run without rows still needs its stream, as commit refuses to go on without one;
    // a full load then leaves an empty table.
    if (done && !started)
        startTable();
}

bool DatabaseLoad::finishRows(QString *error)
{
    if (rowsSent)
        return true;
    rowsSent = true;
    if (stream->finish(false))
        return true;
    *error = failureText();
    return false;
}

bool DatabaseLoad::keyColumnsOf(const QStringList &fieldNames, QString *error)
{
    keyColumns.clear();
    clientColumn.reset();
    for (const QString &name : fieldNames) {
        const auto column = std::find_if(columns.begin(), columns.end(),
                                         [&](const PgColumn &c) { return c.fieldName == name; });
        if (column == columns.end() || !column->key) {
            *error = QStringLiteral("the key field %1 that SAP handed over for the deletes is "
                                    "not a key column of table %2")
                         .arg(name, tableShown());
            return false;
        }
        keyColumns.append(*column);
    }
    // With key columns A, B and C and the names B and C, only A is left, and it passes as the
    // client because it is the first key column. Were B left, or the client empty, the keys would
    // be refused.
    QList<PgColumn> left;
    for (const PgColumn &c : pgmerge::keyColumns(columns))
        if (!fieldNames.contains(c.fieldName))
            left.append(c);
    if (left.isEmpty())
        return true;
    // Keys are read within the logon's client: the first key field, the client, is left out.
    if (left.size() == 1 &&
        left[0].position == pgmerge::keyColumns(columns).constFirst().position &&
        !client.isEmpty()) {
        clientColumn = left[0];
        return true;
    }
    *error = QStringLiteral("SAP handed over the keys %1 for the deletes, not the whole key of "
                            "table %2")
                 .arg(fieldNames.join(QStringLiteral(", ")), tableShown());
    return false;
}

void DatabaseLoad::keysBegin(const QStringList &fieldNames)
{
    if (!failure.isEmpty() || keysStarted)
        return;
    if (!started && !startTable())
        return;
    QString error;
    if (!merge) {
        failLoad(QStringLiteral("keys came for a full load"));
        return;
    }
    // One COPY at a time on a connection: the rows are all there before the keys come.
    if (!stream || !finishRows(&error) || !keyColumnsOf(fieldNames, &error) ||
        !pgmerge::startKeys(conn, keyColumns, &error)) {
        failLoad(error.isEmpty() ? failureText() : error);
        return;
    }
    // Built in the order of the names, so the values given to keyReady meet their columns by
    // position.
    keyEncoder = std::make_unique<CopyRowEncoder>(keyColumns);
    keyRow.setNumberOfColumns(int(keyColumns.size()));
    keyStream = std::make_unique<CopyStream>(conn.handle(), stopRun);
    keysStarted = true;
}

void DatabaseLoad::keyReady(const QStringList &values)
{
    if (!keyStream || !failure.isEmpty())
        return;
    keyRow.setValues(values);
    QByteArray ignored;
    keyEncoder->append(keyRow, keyStream->chunk(), ignored);
    ++keyCount;
    keyStream->handOver();
}

bool DatabaseLoad::failed() const
{
    return !failure.isEmpty() || (stream && stream->failed()) || (keyStream && keyStream->failed());
}

QString DatabaseLoad::failureText()
{
    if (!failure.isEmpty())
        return failure;
    if (keyStream && keyStream->failed())
        return QStringLiteral("PostgreSQL refused the keys for the deletes: ") + keyStream->error();
    if (!stream || !stream->failed())
        return QString();
    QString text = QStringLiteral("PostgreSQL: ") + stream->error();
    if (stream->failedLine() > 0) {
        // Line and row numbers agree, as each row is one line. The window may no longer hold the
        // key, so the text reads row 12 (key ID="7"), column amount, or in the barest case row 12.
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

bool DatabaseLoad::commit(const KeptState *kept, QString *error)
{
    if (!complete || !stream) {
        *error = failureText();
        if (error->isEmpty())
            *error = QStringLiteral("the run did not end");
        return false;
    }
    if (!finishRows(error))
        return false;
    if (keyStream && !keyStream->finish(false)) {
        *error = failureText();
        return false;
    }
    if (merge) {
        std::optional<pgmerge::ClientFilter> onlyClient;
        // Set when the keys came without the client, so that rows of other clients are not taken
        // for deleted ones.
        if (clientColumn)
            onlyClient = pgmerge::ClientFilter{*clientColumn, client};
        if (!pgmerge::apply(conn, target, state, columns,
                            keysStarted ? keyColumns : QList<PgColumn>{}, onlyClient, &mergedRows,
                            &deletedRows, error))
            return false;
    } else {
        QStringList notices;
        if (!pgload::replaceTable(conn, target, state, newTable, sapTable, &notices, error))
            return false;
        for (const QString &n : std::as_const(notices))
            MainUI::addLog(4, n);
        mergedRows = rows();
    }
    // The mark goes into the same transaction as the rows, so neither is kept without the other.
    // When the caller passes no mark, the one kept for this name is forgotten, as it would not
    // belong to this load.
    const bool stateKept =
        kept ? pgstate::ensureTable(conn, state.schema, error) &&
                   pgstate::write(conn, state.schema, qualifiedName(), *kept, error)
             : pgstate::forget(conn, state.schema, qualifiedName(), error);
    if (!stateKept || !conn.exec("COMMIT", error))
        return false;
    stream.reset();
    keyStream.reset();
    return true;
}

void DatabaseLoad::rollback()
{
    // finish joins the writer thread, so both streams have to end before this thread uses the
    // connection for ROLLBACK.
    if (keyStream)
        keyStream->finish(true);
    keyStream.reset();
    if (stream)
        stream->finish(true);
    stream.reset();
    // Skipped on a lost connection, which can carry no command, and on an idle one, as after a
    // commit or before begin.
    if (conn.handle() && PQstatus(conn.handle()) == CONNECTION_OK &&
        PQtransactionStatus(conn.handle()) != PQTRANS_IDLE) {
        QString ignored;
        conn.exec("ROLLBACK", &ignored);
    }
}
