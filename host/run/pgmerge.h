#pragma once

#include "pgcolumns.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>

// The statements of a merge by key, as texts: the rows of a run go into a temporary table, then
// into the target with INSERT ... ON CONFLICT; the keys SAP has go into another, and the target's
// rows without one are deleted. Every identifier goes through `quote` (libpq's quoting); no
// value is ever part of a text.
namespace pgmerge {

using Quote = std::function<QByteArray(const QString &)>;

// Temporary tables of the transaction: the rows, and the keys for deletes.
inline const QString rowsTable = QStringLiteral("orvanto_rows");
inline const QString keysTable = QStringLiteral("orvanto_keys");

// A temporary table of the columns (key fields NOT NULL and the primary key, so that a key
// delivered twice fails as it would in a full load), dropped with the transaction.
QByteArray createTemporary(const Quote &quote, const QString &name, const QList<PgColumn> &columns,
                           bool withKey);
// The rows of the temporary table into the target: new keys inserted, known ones updated
// where a value differs.
QByteArray mergeRows(const Quote &quote, const QByteArray &target, const QList<PgColumn> &columns);
// The target's rows whose keys are not among those of the keys table; with clientColumn, only
// the rows whose client is the parameter $1.
QByteArray deleteGone(const Quote &quote, const QByteArray &target,
                      const QList<PgColumn> &keyColumns, const QString &clientColumn = {});

// The key columns of columns, in the order given.
QList<PgColumn> keyColumns(const QList<PgColumn> &columns);
// Why the key of the columns cannot carry a merge, or empty: no key field at all, or a key
// field missing before the last one of the key (the key fields lead the table).
QString keyProblem(const QList<PgColumn> &columns);

} // namespace pgmerge
