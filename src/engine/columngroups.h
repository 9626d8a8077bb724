#pragma once

#include "sap/sapfield.h"

#include <QList>
#include <QVector>

// Distributes the fields over as few DATA lines of maxCharOneRow characters as first-fit in
// order of decreasing length finds. Group 0 is the primary reader's; each group holds indices
// into fields in ascending order. Group 0 is never empty while fields is not: when every field
// is wider than a line, the first field group moves to it, so the primary reader is never sent
// an empty field list (which would ask for every field of the table).
QList<QList<int>> groupColumns(const QVector<SAPField> &fields, int maxCharOneRow);
