#pragma once

#include "sap/result.h"

#include <QList>
#include <QtGlobal>

class ExtractionRun;
class SapConnection;

// What tests and benchmarks see of a run: states they wait for and the block they replay,
// without touching the run's locks or fields themselves.
class EngineProbe
{
public:
    explicit EngineProbe(ExtractionRun &run) : run_(run) {}

    // The started readers of a merged source; 0 for the other sources. From any thread.
    int startedReaders() const;
    // Waits until every started reader has left its loop; true when all did.
    bool readersLeft() const;

    // The block in hand of a paged or merged source: its rows; its next row put back to the
    // first (to deliver the block again) or past the last (the next row reads the next block).
    quint32 rowsInBlock() const;
    void rewindBlock() const;
    void endBlock() const;

    // A run that has not planned yet: no source, no fields asked for, no row buffer; over the
    // connection given.
    bool unplannedOver(const SapConnection &primary) const;
    // The cells converted by type, or not, from the next row on, as a run that planned so.
    void setTypedValues(bool on) const;

    // The hand-over check alone: the run's source becomes a merged one whose primary block
    // holds primaryRows and whose readers (never started) hold blocks of readerRows, handed
    // over when handedOver; then the producer waits for them. Each connection asked for the
    // rows in asked (primary first), or for primaryRows when asked is empty.
    Result handOver(quint32 primaryRows, const QList<quint32> &readerRows, bool handedOver,
                    const QList<quint32> &asked = {}) const;

private:
    ExtractionRun &run_;
};
