#pragma once

#include "deltafields.h"
#include "keyrange.h"
#include "keyrangeplan.h"
#include "sap/result.h"
#include "sap/sapfield.h"

#include <QList>
#include <QStringList>
#include <QVector>

class RunHost;
class SapConnection;
struct RunPlan;

// The cheap check that a wide row comes from one moment: every column group carries the
// watermark of changed rows beside the key, and a row whose watermark differs between the
// groups changed while they were read. A change that leaves the watermark alone goes unseen,
// so this is only for watermarks that move with every change: a date and a time, or a
// timestamp. A date alone stays the same for all of a day's changes.
namespace MomentCheck {

// Whether comparing the watermarks' fields tells every change of a row: each is a date and a
// time or a timestamp.
bool tellsEveryChange(const QList<Watermark> &watermarks);

// The fields every group is to carry; none when the check of the settings cannot use them.
// Fields the run does not output are described over `primary`; a failure is told.
Result fieldsToCarry(RunHost &host, const RunPlan &settings, SapConnection &primary,
                     const QVector<KeyField> &keys, QVector<SAPField> &carried);

// The layout with `carried` beside the key in every group, when it fits a line and makes fewer
// calls than reading the groups before the last twice; else `plain`.
KeyRangeLayout carrying(const QVector<KeyField> &keys, const QVector<SAPField> &fields,
                        qint32 maxCharOneRow, const QVector<SAPField> &carried,
                        KeyRangeLayout plain);

} // namespace MomentCheck
