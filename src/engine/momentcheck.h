#pragma once

#include "deltafields.h"
#include "keyrange.h"
#include "keyrangeplan.h"
#include "sap/sapfield.h"

#include <QList>
#include <QStringList>
#include <QVector>

// The cheap check that a wide row comes from one moment: every column group carries the
// watermark of changed rows beside the key, and a row whose watermark differs between the
// groups changed while they were read. A change that leaves the watermark alone goes unseen,
// so this is only for watermarks that move with every change: a date and a time, or a
// timestamp. A date alone stays the same for all of a day's changes.
namespace MomentCheck {

// Whether comparing the watermarks' fields tells every change of a row: each is a date and a
// time or a timestamp.
bool tellsEveryChange(const QList<Watermark> &watermarks);

// The fields every group is to carry: the watermarks' fields as the window's planning described
// them; none when the check is off or cannot use them.
QVector<SAPField> fieldsToCarry(bool consistentRows, const QList<Watermark> &watermarks,
                                const QVector<SAPField> &watermarkFields,
                                const QVector<KeyField> &keys);

// The layout with `carried` beside the key in every group, when it fits a line and makes fewer
// calls than reading the groups before the last twice; else `plain`.
KeyRangeLayout carrying(const QVector<KeyField> &keys, const QVector<SAPField> &fields,
                        qint32 maxCharOneRow, const QVector<SAPField> &carried,
                        KeyRangeLayout plain);

} // namespace MomentCheck
