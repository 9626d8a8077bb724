#pragma once

#include "pgcolumns.h"
#include "pgtarget.h"

#include <QList>
#include <QString>

#include <optional>

class PgConnection;

// The steps of a merge by key in the load's transaction: the target made when it is missing and
// checked when it is there, the temporary tables filled by COPY, then the merge and the deletes.
namespace pgmerge {

// At the first row: a missing target is made with the key as its primary key; one that is
// there must have the same columns, of the same types, and the same key, or the merge fails
// naming what differs. Then the temporary table of the rows is made.
bool prepare(PgConnection &conn, const PgTarget &target, const PgTargetState &state,
             const QString &sapTable, const QList<PgColumn> &columns, QString *error);
// The temporary table of the keys, in COPY IN state for the key columns.
bool startKeys(PgConnection &conn, const QList<PgColumn> &keyColumns, QString *error);
// The client field the keys came without, and the client they belong to.
struct ClientFilter
{
    PgColumn column;
    QString client;
};

// The rows merged into the target, and (with keyColumns) the target's rows without a key
// deleted, with onlyClient those of that client alone.
bool apply(PgConnection &conn, const PgTarget &target, const PgTargetState &state,
           const QList<PgColumn> &columns, const QList<PgColumn> &keyColumns,
           const std::optional<ClientFilter> &onlyClient, quint64 *merged, quint64 *deleted,
           QString *error);

} // namespace pgmerge
