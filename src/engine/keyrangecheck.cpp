/*
 * Tests a key-range read against the ranges it asked for and words the messages for the cases that
 * fail. Returned keys are compared with KeyRanges::compareValues, the order the splitting uses
 * too, so that both agree on where a value lies. Parts of a split are compared with their range,
 * and values are measured as the literals they become in a condition. The functions keep no state
 * between calls: they return an index, a wide literal, a cut or a text, and what follows is left
 * to the caller.
 */
#include "keyrangecheck.h"

#include "sap/abapliteral.h"

namespace KeyRangeCheck {

namespace {

// The letters must stay the same as in the function of this name in keyrange.cpp. With a letter
// missing here, compareValues would still read the cell as a number, but inRange would not test
// first that it is one.
bool isNumberType(const QString &type)
{
    return type == u"P" || type == u"I" || type == u"F" || type == u"b" || type == u"s" ||
           type == u"8";
}

// A number as DATA shows it once keyText moved its sign: what a literal can carry back.
bool isPlainNumber(const QString &text)
{
    bool digits = false;
    // "1.5E-03" passes because its minus follows the E; "5-" fails because its minus follows a
    // digit. A blank or a '*' fails as well.
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isDigit())
            digits = true;
        else if (c == u'-' || c == u'+') {
            // A sign leads the number or its exponent (floats show as 1.5E-03).
            if (i > 0 && text.at(i - 1) != u'E' && text.at(i - 1) != u'e')
                return false;
        } else if (c != u'.' && c != u'E' && c != u'e')
            return false;
    }
    // Signs, points and exponent letters alone are no number, nor is an empty text.
    return digits;
}

// The messages below end in a blank so that this sentence can follow directly.
const QString switchOffHint =
    QStringLiteral("Switch off \"Read by key ranges\" to read the table by row numbers instead.");

QString keyValue(const QVector<KeyField> &keys, const KeyValues &key)
{
    QStringList parts;
    for (qsizetype i = 0; i < keys.size() && i < key.size(); ++i)
        parts.append(keys[i].name + QStringLiteral(" = ") + abapLiteral(key[i]));
    return parts.join(QStringLiteral(", "));
}

// Numbers are tested in the whole key before any comparison, because compareValues would give a
// cut number a place too: "***" has three characters and '*' sorts before '1', so it would count
// as lying between 99 and 100.
bool inRange(const KeyRange &range, const KeyValues &key, const QVector<KeyField> &keys)
{
    for (qsizetype i = 0; i < keys.size() && i < key.size(); ++i) {
        if (isNumberType(keys[i].type) && !isPlainNumber(key[i]))
            return false;
    }
    const qsizetype p = range.prefix.size();
    for (qsizetype i = 0; i < p && i < keys.size(); ++i) {
        if (KeyRanges::compareValues(key.value(i), range.prefix[i], keys[i].type) != 0)
            return false;
    }
    // A prefix that covers the whole key leaves no field for bounds, so equality has decided.
    if (p >= keys.size())
        return true;
    const QString &type = keys[p].type;
    const QString value = key.value(p);
    if (range.lower) {
        const int c = KeyRanges::compareValues(value, range.lower->value, type);
        if (c < 0 || (c == 0 && !range.lower->inclusive))
            return false;
    }
    // The upper bound is exclusive, as in the condition: with parts up to 50 and from 50, the key
    // 50 belongs to the second alone.
    return !range.upper || KeyRanges::compareValues(value, *range.upper, type) < 0;
}

} // namespace

int firstKeyOutside(const KeyRange &range, const QVector<KeyValues> &returned,
                    const QVector<KeyField> &keys)
{
    for (qsizetype r = 0; r < returned.size(); ++r) {
        if (!inRange(range, returned[r], keys))
            return int(r);
    }
    return -1;
}

// An equal part would give the same condition and so the same call again. It arises, for example,
// when a range above 5 (exclusive) brings back only the value 5: the part above that value is the
// range itself.
int firstPartNoSmaller(const KeyRange &range, const KeyRanges::Split &split)
{
    for (qsizetype i = 0; i < split.parts.size(); ++i) {
        if (split.parts[i] == range)
            return int(i);
    }
    return -1;
}

std::optional<WideLiteral> wideLiteral(const KeyRange &range, const QVector<KeyField> &keys,
                                       int width)
{
    // Measures the literal and not the value, since the literal is what the row has to hold. A
    // field index past the key gives no result, so keys is not read beyond its end.
    auto wide = [&](qsizetype field, const QString &value) -> std::optional<WideLiteral> {
        const int length = int(abapLiteral(value).size());
        if (length <= width || field >= keys.size())
            return std::nullopt;
        return WideLiteral{keys[field].name, length};
    };
    const qsizetype p = range.prefix.size();
    for (qsizetype i = 0; i < p; ++i) {
        if (auto w = wide(i, range.prefix[i]))
            return w;
    }
    // Both bounds apply to the first field after the prefix, hence the index p.
    if (range.lower) {
        if (auto w = wide(p, range.lower->value))
            return w;
    }
    if (range.upper)
        return wide(p, *range.upper);
    return std::nullopt;
}

std::optional<WideLiteral> wideLiteral(const QVector<KeyValues> &exactKeys,
                                       const QVector<KeyField> &keys, int width)
{
    for (const KeyValues &key : exactKeys) {
        // A full key is a range whose prefix holds every field, so the check above covers it
        // without bounds.
        KeyRange exact;
        exact.prefix = key;
        if (auto w = wideLiteral(exact, keys, width))
            return w;
    }
    return std::nullopt;
}

QString fittingCut(const std::optional<KeyRange::Lower> &lower, const QString &value,
                   const QString &type, int width)
{
    // A number is not shortened, since fewer digits would make it another magnitude: 12 is no cut
    // just below 1234.
    if (isNumberType(type) || abapLiteral(value).size() <= width)
        return value;
    // The longest prefix that fits; the server ignores trailing blanks, so they go too.
    QString cut = value;
    while (!cut.isEmpty() && abapLiteral(cut).size() > width)
        cut.chop(1);
    while (cut.endsWith(u' '))
        cut.chop(1);
    // A cut at or below the lower bound would leave the part before it empty: with lower "ABC" and
    // value "ABCDEF", the prefix "ABC" is refused. The value returned then is still wider than
    // width, so the caller has to measure it again.
    if (cut.isEmpty() || (lower && KeyRanges::compareValues(cut, lower->value, type) <= 0))
        return value;
    return cut;
}

QString outsideMessage(const QString &table, const QVector<KeyField> &keys, const KeyValues &key)
{
    // Both texts go into one arg call, so a "%1" inside a key value is not taken for a
    // placeholder.
    return QStringLiteral("SAP Extraction: reading table %1 by key ranges, the SAP system "
                          "returned the key %2, which the range asked for does not hold: it does "
                          "not select this key as it was asked. ")
               .arg(table, keyValue(keys, key)) +
           switchOffHint;
}

QString noProgressMessage(const QString &table, const QVector<KeyField> &keys, const KeyValues &key)
{
    return QStringLiteral("SAP Extraction: reading table %1 by key ranges, the range from the key "
                          "%2 cannot be split into smaller ones: the SAP system does not select "
                          "these keys as they are asked. ")
               .arg(table, keyValue(keys, key)) +
           switchOffHint;
}

QString wideLiteralMessage(const QString &table, const WideLiteral &literal, int width)
{
    // The order of the arg calls matters: after the two texts, each number fills the lowest
    // placeholder left, the length %3 and the width %4.
    return QStringLiteral("SAP Extraction: reading table %1 by key ranges, a value of key field %2 "
                          "makes a literal of %3 characters, more than the %4 of an OPTIONS row, "
                          "which the SAP system would cut. ")
               .arg(table, literal.field)
               .arg(literal.length)
               .arg(width) +
           switchOffHint;
}

} // namespace KeyRangeCheck
