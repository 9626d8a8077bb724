#pragma once

#include "keyrange.h"

#include <optional>

// What keeps a key-range read from going round in circles: the keys that came back must lie in
// the range asked for, a split must make every part smaller than its range, and no literal may
// be wider than an OPTIONS row, which the server would cut into another condition.
namespace KeyRangeCheck {

// The first key of keys that the range does not hold, or that shows a number the server cut
// (an overflow's '*'); -1 when every key lies in the range.
int firstKeyOutside(const KeyRange &range, const QVector<KeyValues> &returned,
                    const QVector<KeyField> &keys);

// The first part of the split that is not smaller than the range; -1 when every part is.
int firstPartNoSmaller(const KeyRange &range, const KeyRanges::Split &split);

struct WideLiteral
{
    QString field;
    int length = 0;
};

// A value of the range whose literal is wider than width.
std::optional<WideLiteral> wideLiteral(const KeyRange &range, const QVector<KeyField> &keys,
                                       int width);

// A value of the keys, read again one by one, whose literal is wider than width.
std::optional<WideLiteral> wideLiteral(const QVector<KeyValues> &exactKeys,
                                       const QVector<KeyField> &keys, int width);

// A cut between lower and value (lower < cut <= value) whose literal fits width: value itself
// when it fits, else its shortest prefix above lower; value when no prefix fits either.
QString fittingCut(const std::optional<KeyRange::Lower> &lower, const QString &value,
                   const QString &type, int width);

// The run's one message for each: the table, the key value or field, and the way out.
QString outsideMessage(const QString &table, const QVector<KeyField> &keys, const KeyValues &key);
QString noProgressMessage(const QString &table, const QVector<KeyField> &keys,
                          const KeyValues &key);
QString wideLiteralMessage(const QString &table, const WideLiteral &literal, int width);

} // namespace KeyRangeCheck
