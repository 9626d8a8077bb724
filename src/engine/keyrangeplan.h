#pragma once

#include "keyrange.h"
#include "sap/result.h"
#include "sap/sapfield.h"

#include <QStringList>
#include <QVector>

#include <vector>

class RunHost;
struct RunPlan;

// Where an output column is read: field `field` of the lines of group `group`.
struct OutputColumn
{
    int group = 0;
    int field = 0;
};

// How a key-range run lays the requested fields over the connections of one range: every
// group's line starts with the key, then the fields that fit beside it.
struct KeyRangeLayout
{
    std::vector<QStringList> groupFields;
    std::vector<OutputColumn> columns;
    // The characters of a line that held the key and every other field.
    qint64 rowWidth = 0;
    // Fields that every group's line carries right after the key.
    int carried = 0;
};

namespace KeyRangePlan {

// The key fields of the table from the dictionary, in key order, the client left out, read
// over the host's primary connection. A failure is told to the host.
Result readKey(RunHost &host, const RunPlan &settings, QVector<KeyField> &keys);
// Fails the run when the key alone does not fit a line of the table reader.
Result checkKeyWidth(RunHost &host, const RunPlan &settings, const QVector<KeyField> &keys);
// The groups of the fields beside the key, and where each output column is found; `carried`
// fields follow the key in every group.
KeyRangeLayout layoutColumns(const QVector<KeyField> &keys, const QVector<SAPField> &fields,
                             qint32 maxCharOneRow, const QVector<SAPField> &carried = {});
// Fails the run when the column groups are more than any run opens or than the connection
// budget holds; tells once when fewer ranges than parallelReads are read at once to keep it.
Result checkConnections(RunHost &host, const RunPlan &settings, const KeyRangeLayout &layout);
// Names the output columns and tells of more than one connection per range.
void announceColumns(RunHost &host, const RunPlan &settings, const KeyRangeLayout &layout);

} // namespace KeyRangePlan
