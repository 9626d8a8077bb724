#pragma once

#include "deltafields.h"
#include "rowsource.h"
#include "runplan.h"
#include "sap/readrequest.h"
#include "sap/result.h"
#include "typedcolumns.h"

#include <QMutex>
#include <QStringList>

#include <memory>

class RunHost;
class SapConnection;

// One run of an action, from planning to close: the settings it took, the window and counters
// of the selection, the row buffer, the typed columns, and the row source of its read mode.
// The primary connection is the action's own (the panel uses it too); the run drives it on the
// thread that produces the rows.
class ExtractionRun
{
public:
    explicit ExtractionRun(RunHost &host);
    // Finishes the source.
    ~ExtractionRun();
    ExtractionRun(const ExtractionRun &) = delete;
    ExtractionRun &operator=(const ExtractionRun &) = delete;

    // The row producer's steps, on the thread that calls the row producer: the plan describes
    // the table, picks the read mode and delivers the first row; each next row one more.
    Result plan();
    Result nextRow() { return source_->nextRow(); }

    // After a stop: ends the calls in flight of every connection of the run; from any thread.
    void cancelCalls();
    // Stops the source's threads, waits for them and closes their connections.
    void finish();

    // The request for the next block of the window over a connection that reads fieldNames;
    // read by the started readers while the producer waits for them.
    ReadRequest blockRequest(const QStringList &fieldNames) const;
    // The source the plan chose; null before.
    RowSource *source() const { return source_.get(); }

    // The conversion of cells by field type; the action reports it at close.
    TypedColumns &typedColumns() { return typed; }
    const TypedColumns &typedColumns() const { return typed; }

private:
    friend class EngineProbe;
    friend class KeyRangeSource;
    friend class MergedSource;
    friend class PagedSource;

    // The planning's steps, in the order plan() takes them.
    Result readNumberSettings();
    Result chooseFields();
    Result readWindow();
    Result allocateRowBuffer(qint64 rowEnd);
    Result takeExpectedRowCount();
    // Changed rows only: fixes the window and puts it into the filter.
    Result planDelta();
    // The source of the read mode the settings and the line width ask for; null (told) when
    // the line would need too many connections.
    std::unique_ptr<RowSource> chooseSource(qint64 rowEnd);

    // Shared: set up by the planning before any thread of the run starts, read by all.
    RunHost &host;
    SapConnection &primary;
    RunPlan settings;
    qint32 blockSize = 0;
    qint32 throttleSeconds = 0;
    char emptyCellMarker = char(0x81);
    // The fields the settings ask for; none asks for every field.
    QStringList requestedFields;
    // Reads the changed rows of a window, whose number nothing tells beforehand.
    bool deltaRun = false;
    // The window's watermarks, given their kinds, and their fields as the table describes them.
    QList<Watermark> watermarks;
    QVector<SAPField> watermarkFields;
    // The table's rows as the run counted them at its start; -1 when it did not.
    qint64 countedRows = -1;

    // The producer's: the window of the selection (the started readers read it only while the
    // producer waits for them), the row buffer block (field positions, then the cell area of
    // one output row) and the conversion of cells.
    quint32 rowSkip = 0;
    quint32 rowsLeft = 0;
    bool rowLimited = false;
    qint32 *fieldStarts = nullptr;
    char *cellBuffer = nullptr;
    TypedColumns typed;
    QStringList inputColumns;
    // Set by the planning, on the producer's thread; cancelCalls reads it from others.
    QMutex sourceMutex;
    std::unique_ptr<RowSource> source_;
};
