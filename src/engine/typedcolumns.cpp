/*
 * Sorts SAP field types into kinds of conversion and keeps, per output column, how many values
 * were refused and what the first one looked like. A run calls begin first, which sizes the lists,
 * then assign per output column; count follows as cells are refused, and reportAndReset turns the
 * counters into warnings. Type letters and field names are kept whether or not conversion is on,
 * kinds and counters only while it is on.
 */
#include "typedcolumns.h"

#include "runhost.h"
#include "sap/sapfield.h"

namespace CellEncoder {

ValueKind valueKindOf(const QString &typeLetter)
{
    // The comparison is case-sensitive: b and s are numbers, while a capital B or S falls through
    // to Text.
    const QString type = typeLetter.trimmed();
    // b, s and 8: the one-, two- and eight-byte integers, with their sign behind as well.
    if (type == u"P" || type == u"I" || type == u"b" || type == u"s" || type == u"8")
        return ValueKind::Number;
    if (type == u"D")
        return ValueKind::Date;
    if (type == u"T")
        return ValueKind::Time;
    return ValueKind::Text;
}

} // namespace CellEncoder

void TypedColumns::begin(bool enable, int columnCount, char *blankCell)
{
    on = enable;
    shared.blank = blankCell;
    CellEncoder::writeMidnight(midnightCell);
    columns.clear();
    columnKinds.clear();
    letters = QStringList(qMax(0, columnCount));
    names = QStringList(qMax(0, columnCount));
    if (on) {
        columns.resize(qMax(0, columnCount));
        columnKinds.fill(CellEncoder::ValueKind::Text, qMax(0, columnCount));
    }
}

void TypedColumns::assign(int column, const SAPField &field)
{
    if (column >= 0 && column < letters.size()) {
        letters[column] = field.type.trimmed();
        names[column] = field.fieldName;
    }
    if (!on || column < 0 || column >= columns.size())
        return;
    columns[column].name = field.fieldName;
    columns[column].kind = CellEncoder::valueKindOf(field.type);
    columnKinds[column] = columns[column].kind;
}

void TypedColumns::count(int column, const char16_t *line, int start, int end)
{
    // No range check here: columns is empty while conversion is off, so the caller must have asked
    // isOn first.
    Column &c = columns[column];
    if (c.rejected++ == 0) {
        // An all-blank value ends as an empty text: for start 4 and end 7, last runs down to 3 and
        // the length is 3 - 4 + 1 = 0.
        int first = start, last = end - 1;
        while (last >= first && CellEncoder::isBlank(line[last]))
            --last;
        while (first <= last && CellEncoder::isBlank(line[first]))
            ++first;
        c.firstRejected = QString::fromUtf16(line + first, last - first + 1);
    }
}

void TypedColumns::reportAndReset(RunHost &host)
{
    for (const Column &c : std::as_const(columns)) {
        if (c.rejected == 0)
            continue;
        const bool one = c.rejected == 1;
        const char *what = c.kind == CellEncoder::ValueKind::Number ? (one ? "a number" : "numbers")
                           : c.kind == CellEncoder::ValueKind::Date
                               ? (one ? "a calendar date" : "calendar dates")
                               : (one ? "a time of day" : "times of day");
        host.log(2, QStringLiteral("SAP Extraction: column %1: %2 %3 not %4 and delivered as "
                                   "NULL (the first: \"%5\").")
                        .arg(c.name)
                        .arg(c.rejected)
                        .arg(one ? QLatin1String("value was") : QLatin1String("values were"))
                        .arg(QLatin1String(what))
                        .arg(c.firstRejected));
    }
    // The type letters and field names stay readable after this, but count and kindOf have no
    // entries until the next begin.
    columns.clear();
    columnKinds.clear();
}
