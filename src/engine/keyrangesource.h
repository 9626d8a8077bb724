#pragma once

#include "keyrange.h"
#include "keyrangeplan.h"
#include "rowsource.h"

#include <QMutex>

#include <memory>

class ExtractionRun;
class KeyRangeRun;
class SourceKeys;

// The rows of the table read by key ranges, range after range in key order.
class KeyRangeSource final : public RowSource
{
public:
    explicit KeyRangeSource(ExtractionRun &run);
    ~KeyRangeSource() override;

    // Reads the key, lays the fields over the connections of a range and starts the readers.
    Result plan() override;
    Result nextRow() override;
    void cancelCalls() override;
    void finish() override;

private:
    // The layout whose groups carry the watermark for the cheap check of wide rows, when the
    // settings allow it; else `plain`. A failed describe fails the run.
    KeyRangeLayout carryWatermark(KeyRangeLayout plain);
    // The end of the rows: what the run has to say about them, once.
    Result endOfRows();
    // With wantKeys, after the rows: the rows' readers go, the keys' are read.
    Result handOverKeys();

    ExtractionRun &run;
    bool told = false;
    // Made by the planning under mutex, which cancelCalls takes from other threads.
    QMutex mutex;
    std::unique_ptr<KeyRangeRun> ranges;
    std::unique_ptr<SourceKeys> sourceKeys;
    QVector<KeyField> keys;
};
