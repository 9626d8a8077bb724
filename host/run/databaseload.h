#pragma once

#include "copyrowencoder.h"
#include "copystream.h"
#include "pgcolumns.h"
#include "pgconnection.h"
#include "pgtarget.h"
#include "recentkeys.h"

#include <rowsink.h>

#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>

class ActionItem;

// A run's rows into a PostgreSQL table, all or nothing, in one transaction: begin looks at the
// target before SAP is read; the first row (or the end of an empty run) creates the new table
// and starts the COPY; commit puts the table in place of the old one. Whatever fails before the
// commit leaves the old table as it was.
class DatabaseLoad : public RowSink
{
public:
    // stopRun ends the run from any thread when the load cannot go on.
    DatabaseLoad(PgConnection &conn, const PgTarget &target, ActionItem *action,
                 const QString &sapTable, std::function<void()> stopRun);
    ~DatabaseLoad() override;

    bool begin(QString *error);
    void rowReady(int pin, const OneRow &row) override;
    void rowsEnded(bool complete) override;
    // After a complete run: ends the COPY, replaces the table and commits.
    bool commit(QString *error);
    // Ends whatever is open; nothing is changed.
    void rollback();

    quint64 rows() const { return rowCount.load(std::memory_order_relaxed); }
    bool failed() const { return !failure.isEmpty() || (stream && stream->failed()); }
    QString failureText();
    QString tableShown() const;

private:
    bool startTable();
    void failLoad(const QString &why);

    PgConnection &conn;
    PgTarget target;
    PgTargetState state;
    ActionItem *action;
    QString sapTable;
    std::function<void()> stopRun;
    QList<PgColumn> columns;
    QString newTable;
    std::unique_ptr<CopyRowEncoder> encoder;
    std::unique_ptr<CopyStream> stream;
    RecentKeys keys;
    QByteArray key;
    quint64 bytesEncoded = 0;
    bool started = false;
    bool complete = false;
    QString failure;
    std::atomic<quint64> rowCount{0};
};
