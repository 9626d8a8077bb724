#pragma once

#include "copyrowencoder.h"
#include "copystream.h"
#include "pgcolumns.h"
#include "pgconnection.h"
#include "pgtarget.h"
#include "recentkeys.h"

#include "keptstate.h"

#include <onerow.h>
#include <rowsink.h>

#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class ActionItem;

// A run's rows into a PostgreSQL table, all or nothing, in one transaction: begin looks at the
// target before SAP is read and takes its advisory lock; the first row (or the end of an empty
// run) creates the new table (a merge: the temporary one) and starts the COPY; commit puts the
// table in place of the old one (a merge: merges the rows into it by key and deletes the rows
// whose keys SAP no longer has), writes the mark and commits. Whatever fails before the commit
// leaves the old table and its mark as they were.
class DatabaseLoad : public RowSink
{
public:
    // stopRun ends the run from any thread when the load cannot go on.
    DatabaseLoad(PgConnection &conn, const PgTarget &target, ActionItem *action,
                 const QString &sapTable, bool merge, std::function<void()> stopRun);
    ~DatabaseLoad() override;

    // withState: the run keeps a mark, and table orvanto_state is made first if it is missing.
    bool begin(bool withState, QString *error);
    // The client the run reads: SAP hands over the keys for the deletes without the client
    // field, and only the target's rows of this client are compared with them.
    void setClient(const QString &value) { client = value; }
    // The mark kept for the target under the lock; *found is false on a first run.
    bool readState(KeptState *state, bool *found, QString *error);
    const PgTargetState &targetState() const { return state; }
    void rowReady(int pin, const OneRow &row) override;
    void rowsEnded(bool complete) override;
    void keysBegin(const QStringList &fieldNames) override;
    void keyReady(const QStringList &values) override;
    // After a complete run: ends the COPY, replaces the table or merges into it, keeps `kept`
    // as the target's mark (none: the target's mark is dropped) and commits.
    bool commit(const KeptState *kept, QString *error);
    quint64 merged() const { return mergedRows; }
    quint64 deleted() const { return deletedRows; }
    quint64 keysReceived() const { return keyCount; }
    bool keysCame() const { return keysStarted; }
    // Ends whatever is open; nothing is changed.
    void rollback();

    quint64 rows() const { return rowCount.load(std::memory_order_relaxed); }
    bool failed() const;
    QString failureText();
    QString tableShown() const;

private:
    bool startTable();
    bool startRows();
    bool finishRows(QString *error);
    bool keyColumnsOf(const QStringList &fieldNames, QString *error);
    void failLoad(const QString &why);
    QString qualifiedName() const { return state.schema + u'.' + target.table; }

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
    bool rowsSent = false;
    bool merge;
    QList<PgColumn> keyColumns;
    // The client field of the key, when SAP left it out of the keys; and the run's client.
    std::optional<PgColumn> clientColumn;
    QString client;
    std::unique_ptr<CopyRowEncoder> keyEncoder;
    std::unique_ptr<CopyStream> keyStream;
    OneRow keyRow;
    bool keysStarted = false;
    quint64 keyCount = 0;
    quint64 mergedRows = 0;
    quint64 deletedRows = 0;
    RecentKeys keys;
    QByteArray key;
    quint64 bytesEncoded = 0;
    bool started = false;
    bool complete = false;
    QString failure;
    std::atomic<quint64> rowCount{0};
};
