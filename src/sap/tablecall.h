#pragma once

#include "pagebuffer.h"
#include "readrequest.h"
#include "result.h"

#include <QString>
#include <QVector>

class SapConnection;

// What came back of a call for a selection read whole: where each requested field lies in a
// line, as the FIELDS table says, and the DATA lines, `width` code units each, one after the
// other.
struct TableAnswer
{
    QVector<int> offsets;
    QVector<int> lengths;
    int width = 0;
    int rows = 0;
    // The ROWCOUNT of the call that answered: fewer than asked after repeated time-outs.
    quint32 asked = 0;
    PageBuffer lines;

    const char16_t *line(int row) const { return lines.constData() + qsizetype(row) * width; }
};

// Calls the function for the request (a selection read whole: its rowSkip is 0) on the
// connection, with the retries, waits and reconnections of block reading after a time-out or
// a communication failure, and copies the answer out. The connection must be open.
Result callTable(SapConnection &connection, const ReadRequest &call, TableAnswer &answer);
