#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVector>

#include <optional>

// One field of a table's key as the key-range reading uses it.
struct KeyField
{
    QString name;
    QString type; // the table reader's internal type letter
    int length = 0;
};

// Key values in the order of the key fields.
using KeyValues = QStringList;

// A part of a table: the first prefix.size() key fields equal to prefix, and the next key
// field within [lower, upper) (a lower bound may also be exclusive; a missing bound is open).
struct KeyRange
{
    struct Lower
    {
        QString value;
        bool inclusive = true;
        bool operator==(const Lower &) const = default;
    };
    KeyValues prefix;
    std::optional<Lower> lower;
    std::optional<QString> upper;

    bool operator==(const KeyRange &) const = default;
};

namespace KeyRanges {

// The key text of a field as a DATA line carries it: characters keep leading blanks and lose
// trailing ones (ABAP ignores those); numbers are trimmed and a trailing minus moves in front.
QString keyText(const char16_t *line, int start, int end, const QString &type);

// How the server orders two values of a key field: numbers by value, all else by the code
// points of the text, which is the binary order of the key fields' text.
int compareValues(const QString &a, const QString &b, const QString &type);
int compareKeys(const KeyValues &a, const KeyValues &b, const QVector<KeyField> &keys);

// The ABAP condition that selects the range; empty for the whole table.
QString condition(const KeyRange &range, const QVector<KeyField> &keys);

// The OPTIONS rows of one call: ( filter ) AND condition, cut outside literals.
QStringList optionRows(const QString &filter, const QString &condition);

// A split of a range into parts, in key order, with the expected rows of each.
struct Split
{
    QList<KeyRange> parts;
    QList<double> expectedRows;
    // The sample holds one full key several times: the fields are not the table's key.
    bool duplicateKey = false;
};

// Splits a range that holds more rows than one call returns. sample are the keys that came
// back (all within the range), expectedRows how many rows the range was thought to hold.
// Parts are cut at sample values so that each is expected to hold about half a block.
Split split(const KeyRange &range, const QVector<KeyValues> &sample, const QVector<KeyField> &keys,
            double expectedRows, int blockSize);

// The rows' order by key: indices into keys, ascending. Empty optional when two rows have the
// same key.
std::optional<QVector<int>> sortedByKey(const QVector<KeyValues> &rows,
                                        const QVector<KeyField> &keys);

} // namespace KeyRanges
