#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

class SAPReaderThread;

// One call of the table-reading function for a selection read whole: ROWSKIPS 0, the given
// ROWCOUNT, OPTIONS rows and field names.
struct TableCall
{
    QString table;
    QStringList options;
    QStringList fieldNames;
    quint32 rowCount = 0;
};

// What came back: where each requested field lies in a line, as the FIELDS table says, and
// the DATA lines, `width` code units each, one after the other.
struct TableAnswer
{
    QVector<int> offsets;
    QVector<int> lengths;
    int width = 0;
    int rows = 0;
    QVector<char16_t> lines;

    const char16_t *line(int row) const { return lines.constData() + qsizetype(row) * width; }
};

enum class CallOutcome
{
    Answered,
    Ended // failed (logged, run failed) or the run is no longer going
};

// Calls the function on the record's connection, with the retries, waits and reconnections of
// block reading after a time-out or a communication failure. The record must be connected.
// With `failure` given, a call that fails for another cause is not logged and does not fail
// the run: the error's key and message go into *failure for the caller to report.
[[nodiscard]] CallOutcome callTable(SAPReaderThread &record, const TableCall &call,
                                    TableAnswer &answer, QString *failure = nullptr);
