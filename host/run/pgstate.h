#pragma once

#include "keptstate.h"

#include <QString>

class PgConnection;

// Table orvanto_state in the target's schema: the mark of the last complete load of each target
// (its qualified name), written in the load's own transaction, so that rows and mark commit
// together. A transaction-level advisory lock on the target's name keeps a second run of it out.
namespace pgstate {

inline const QString tableName = QStringLiteral("orvanto_state");

// In the open transaction; *taken is false when another session holds the target.
bool lockTarget(PgConnection &conn, const QString &target, bool *taken, QString *error);
// Outside a transaction, a run that made it at the same moment is no failure.
bool ensureTable(PgConnection &conn, const QString &schema, QString *error);
// *found is false when the target has no row (or there is no such table).
bool read(PgConnection &conn, const QString &schema, const QString &target, KeptState *state,
          bool *found, QString *error);
bool write(PgConnection &conn, const QString &schema, const QString &target, const KeptState &state,
           QString *error);
// Drops the target's row, if the table is there: a full load without a mark makes it anew.
bool forget(PgConnection &conn, const QString &schema, const QString &target, QString *error);

} // namespace pgstate
