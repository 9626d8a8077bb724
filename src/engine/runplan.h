#pragma once

#include "sap/readrequest.h"
#include "sap/sapfield.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

// Which fields a run asks for.
enum class ColumnChoice
{
    All,
    Listed,
    // The first column of every row of input pin 0.
    FromInput
};

// What a run reads of the action's settings, every text expanded at its start.
struct RunPlan
{
    // The function module, the table (in upper case) and the row filter.
    QString function;
    QString table;
    QString filter;
    // The number settings as written, read (and warned about) by the planning.
    QString maxExtractSize;
    QString sleepTime2;
    QString rowSkips;
    QString rowCount;
    qint32 retries = 5;
    qint32 retryWaitSeconds = 10;
    qint32 maxCharOneRow = 512;
    // Key ranges read at the same time, already bounded.
    qint32 parallelReads = 1;
    ColumnChoice columnChoice = ColumnChoice::All;
    QStringList columns;
    bool fieldTextNames = true;
    bool emptyToNull = false;
    bool keyRanges = false;
    bool typedValues = false;
    // Wide rows read over several connections are checked to come from one moment.
    bool consistentRows = true;
    // The connections a run may hold at once, already bounded.
    qint32 maxConnections = 200;
    // Changed rows only: the watermark as set, trimmed (empty: every row); it also lets the
    // check of wide rows compare it across the column groups. The minutes read again below the
    // last mark, whether the host keeps the mark, and the mark of its previous run.
    QString deltaFields;
    qint32 deltaOverlap = 60;
    bool markKept = false;
    QJsonObject previousMark;
    // After the rows, every key of the table is handed to the host, read with keysFilter: the
    // user's filter alone, whatever window the rows were read in.
    bool wantKeys = false;
    QString keysFilter;

    // A call of the function module on the table with these OPTIONS rows, FIELDS rows and
    // window: the one place a run's requests are made.
    ReadRequest request(QStringList options, QStringList fieldNames = {}, quint32 rowSkip = 0,
                        quint32 rowCount = 0) const;
    // The request with the row filter as OPTIONS rows. No window, no fields.
    ReadRequest tableRequest() const;
    // The name of the field's output column.
    QString outputName(const SAPField &field) const;
};
