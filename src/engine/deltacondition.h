#pragma once

#include "deltafields.h"
#include "deltawindow.h"

#include <QList>
#include <QString>

// The condition that selects the rows of the window: lo <= mark <= hi for every watermark,
// written for a date and time pair as a comparison of the pair, and OR over several watermarks.
// Without lo (from the start) only the upper bound.
QString windowCondition(const QList<Watermark> &marks, const DeltaWindow &window);

// "( user filter ) AND ( condition )", or the condition alone for an empty filter.
QString filterWithWindow(const QString &userFilter, const QString &condition);
