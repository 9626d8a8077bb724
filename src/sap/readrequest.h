#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <functional>

struct SapError;

// Asked of a retryable failure before it is tried again: true hands the failure back at once,
// the connection closed, for a caller that has another way on.
using GiveUpOn = std::function<bool(const SapError &)>;

// What one call of the table-reading function asks for. Built by whoever drives the
// connection; the connection reads nothing else of a run.
struct ReadRequest
{
    // The function module, expanded, and the table, expanded and in upper case.
    QString function;
    QString table;
    // The window of the selection: rows skipped before the block, and its most rows.
    quint32 rowSkip = 0;
    quint32 rowCount = 0;
    // The row filter as OPTIONS rows; none sends no row.
    QStringList options;
    // The FIELDS rows; none asks for every field of the table.
    QStringList fieldNames;
    // A call that times out again is retried with half its rows each further time (never
    // below one): for a caller that takes a block of any size.
    bool fewerRowsAfterTimeOuts = false;
    // Whether a retryable failure of the call or of its reconnection is handed back instead.
    GiveUpOn giveUpOn;
};

// A call of `function` on `table` with these OPTIONS rows, FIELDS rows and window: the one
// place a request is made.
ReadRequest readRequest(QString function, QString table, QStringList options,
                        QStringList fieldNames = {}, quint32 rowSkip = 0, quint32 rowCount = 0);

// A read of the active rows that the dictionary (DD03L) holds for `table`, in these columns;
// `condition` (" AND ...", or empty) narrows them.
ReadRequest dictionaryRequest(QString function, const QString &table, QStringList columns,
                              const QString &condition = {});
