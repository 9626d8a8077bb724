#pragma once

#include "blocksizepolicy.h"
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
    void cancelCalls() override {}
    void finish() override {}

    // Reads the block of the window over `connection`, in as many rows as the SAP server's
    // limits let a call answer: a call too large is read again at once in half its rows, a
    // call that timed out twice in half its rows. Any thread may call it for its own
    // connection while the producer holds the window still.
    Result readWindow(SapConnection &connection, const QStringList &fieldNames);

protected:
    // The next block of the primary connection, the window moved on past the block in hand;
    // ends at the end of the selection or of the limit.
    Result nextBlock();
    // Around the call of each block after the first.
    virtual void beforeBlock() {}
    virtual Result afterBlock() { return Result::on(); }
    // The end of the rows: tells the block size the run settled on, once.
    Result endOfRows();
    void warnOnce(const BlockSizePolicy::Halving &halving);

    // Shared: set when the source is made, and the rows of a call for every connection of the
    // run (under a lock of its own).
    ExtractionRun &run;
    SapConnection &primary;
    // Where the last field ends in a line.
    const qint64 rowEnd;
    BlockSizePolicy blockSizes;

    // The producer's: the throttle of the primary connection, the FIELDS rows of its calls,
    // the output row and its number of columns, the rows of the block in hand and the next of
    // them.
    Throttle throttle;
    bool settledTold = false;
    QStringList primaryFields;
    OneRow *output = nullptr;
    int columnCount = 0;
    quint32 rowsInBlock = 0;
    quint32 rowInBlock = 0;

    friend class EngineProbe;
};
