/*
 * Reaches into a run's source and row conversion so that a caller can watch reader threads, replay
 * a block or try the hand-over check alone. The source's actual type decides what happens: where
 * it does not fit, queries return a neutral value and block changes do nothing. Counting started
 * readers takes the locks it needs; the other calls, apart from installing a source, take none
 * here.
 */
#include "engineprobe.h"

#include "extractionrun.h"
#include "mergedsource.h"
#include "runhost.h"
#include "sap/syncpoints.h"

#include <QMutexLocker>

namespace {

PagedSource *pagedSource(ExtractionRun &run)
{
    return dynamic_cast<PagedSource *>(run.source());
}

} // namespace

int EngineProbe::startedReaders() const
{
    // Held through the count so that the source cannot be replaced meanwhile; the readers' lock is
    // taken second, inside it.
    QMutexLocker lock(&run_.sourceMutex);
    auto *merged = dynamic_cast<MergedSource *>(run_.source_.get());
    if (!merged)
        return 0;
    QMutexLocker readersLock(&merged->readersMutex);
    return int(merged->startedReaders.size());
}

bool EngineProbe::readersLeft() const
{
    auto *merged = dynamic_cast<MergedSource *>(run_.source());
    if (!merged)
        return true;
    bool all = true;
    // joined stands before all, so that a reader is still waited for after an earlier one has
    // failed.
    for (const auto &reader : merged->startedReaders)
        all = SyncPoints::joined(reader.get()) && all;
    return all;
}

bool EngineProbe::unplannedOver(const SapConnection &primary) const
{
    return &run_.primary == &primary && !run_.source_ && run_.requestedFields.isEmpty() &&
           !run_.fieldStarts;
}

void EngineProbe::setTypedValues(bool on) const
{
    const QVector<SAPField> &fields = run_.host.describedFields();
    run_.typed.begin(on, int(fields.size()), &run_.emptyCellMarker);
    for (int i = 0; i < int(fields.size()); ++i)
        run_.typed.assign(i, fields[i]);
}

quint32 EngineProbe::rowsInBlock() const
{
    PagedSource *paged = pagedSource(run_);
    return paged ? paged->rowsInBlock : 0;
}

void EngineProbe::rewindBlock() const
{
    if (PagedSource *paged = pagedSource(run_))
        paged->rowInBlock = 0;
}

void EngineProbe::endBlock() const
{
    if (PagedSource *paged = pagedSource(run_))
        paged->rowInBlock = paged->rowsInBlock;
}

Result EngineProbe::handOver(quint32 primaryRows, const QList<quint32> &readerRows, bool handedOver,
                             const QList<quint32> &asked) const
{
    // Entry 0 belongs to the primary and entry i + 1 to reader i, so a list that is not empty
    // needs one entry more than readerRows.
    const auto askedOf = [&](qsizetype i) { return asked.isEmpty() ? primaryRows : asked[i]; };
    auto merged = std::make_unique<MergedSource>(run_, QList<QList<int>>(), 0);
    for (quint32 rows : readerRows) {
        merged->startedReaders.push_back(std::make_unique<SAPReaderThread>(*merged, run_.host));
        merged->startedReaders.back()->handed.rows = rows;
    }
    merged->primaryBlock.asked = askedOf(0);
    for (size_t i = 0; i < merged->startedReaders.size(); ++i)
        merged->startedReaders[i]->handed.asked = askedOf(qsizetype(i) + 1);
    merged->rowsInBlock = primaryRows;
    if (handedOver)
        merged->handedOver = int(readerRows.size());
    // Taken before the move empties merged; the run owns the source from then on and keeps the
    // pointer valid. The lock ends with the inner block, so the wait runs without it.
    MergedSource *source = merged.get();
    {
        QMutexLocker lock(&run_.sourceMutex);
        run_.source_ = std::move(merged);
    }
    return source->waitForStartedReaders();
}
