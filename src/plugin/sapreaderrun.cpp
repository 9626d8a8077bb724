// The action's side of a run: the row producers the host calls, and the run made, stopped and
// ended under runMutex.
#include "engine/engineprobe.h"
#include "engine/extractionrun.h"
#include "sapreader.h"

#include <mainui.h>

#include <QMutexLocker>

#include <new>

bool SAPReader::produceRow(ActionItem *action)
{
    return static_cast<SAPReader *>(action)->run->nextRow().ended();
}

bool SAPReader::planRun(ActionItem *action)
{
    auto *reader = static_cast<SAPReader *>(action);
    ExtractionRun *run = reader->startRun();
    if (!run || run->plan().ended())
        return true;
    reader->rowProducer = &produceRow;
    return false;
}

void SAPReader::initRun()
{
    incrementalMark = QJsonObject();
    rowProducer = &planRun;
}

ExtractionRun *SAPReader::startRun()
{
    QMutexLocker lock(&runMutex);
    run.reset();
    stop_.clear();
    run.reset(new (std::nothrow) ExtractionRun(*this));
    if (!run) {
        MainUI::addLog(1, QStringLiteral("SAP Extraction: not enough memory for the row buffers."));
        failRun();
    }
    return run.get();
}

void SAPReader::stop()
{
    stop_.request();
    QMutexLocker lock(&runMutex);
    if (run)
        run->cancelCalls();
    else
        primaryReader.cancelCall();
}

bool SAPReader::close()
{
    ActionItem::close();
    QMutexLocker lock(&runMutex);
    if (run) {
        // Every thread of the run has ended before the run goes.
        run->finish();
        // Once a run, not once a row: the values that could not be converted, per column.
        run->typedColumns().reportAndReset(*this);
    }
    fields.clear();
    primaryReader.closeConnection();
    run.reset();
    return false;
}

int SAPReader::startedReaders()
{
    QMutexLocker lock(&runMutex);
    return run ? EngineProbe(*run).startedReaders() : 0;
}

std::optional<EngineProbe> SAPReader::runProbe()
{
    if (!run)
        return std::nullopt;
    return EngineProbe(*run);
}

// Asked on the run's own thread while it delivers rows; outside a run there are no columns.
QStringList SAPReader::getOutputColumnTypes()
{
    return run ? run->typedColumns().typeLetters() : QStringList();
}

qint64 SAPReader::getExpectedRowCount()
{
    return expectedRows.load(std::memory_order_relaxed);
}
