#pragma once

#include "rowsource.h"
#include "throttle.h"

#include <QStringList>
#include <QtGlobal>

class ExtractionRun;
class OneRow;
class SapConnection;

// The rows of one connection, a block of the window at a time: each block skips the rows of
// the blocks before it (ROWSKIPS).
class PagedSource : public RowSource
{
public:
    PagedSource(ExtractionRun &run, qint64 rowEnd);

    Result plan() override;
    Result nextRow() override;
    void wake() override;
    void finish() override {}

protected:
    // The next block of the primary connection, the window moved on past the block in hand;
    // ends at the end of the selection or of the limit.
    Result nextBlock();
    // Around the call of each block after the first.
    virtual void beforeBlock() {}
    virtual Result afterBlock() { return Result::on(); }

    ExtractionRun &run;
    SapConnection &primary;
    // Where the last field ends in a line.
    const qint64 rowEnd;
    Throttle throttle;
    // The FIELDS rows of the primary connection's calls.
    QStringList primaryFields;
    // The producer's: the output row and its number of columns, the rows of the block in hand
    // and the next of them.
    OneRow *output = nullptr;
    int columnCount = 0;
    quint32 rowsInBlock = 0;
    quint32 rowInBlock = 0;

    friend class EngineProbe;
};
