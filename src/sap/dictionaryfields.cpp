/*
 * Reads the field list of one table from DD03L and turns the text columns of the answer into typed
 * records. The request names seven columns and the row loop picks them out by index, so both must
 * change together. The kept rows are sorted by position, and an empty list becomes an error of the
 * call.
 */
#include "dictionaryfields.h"

#include "abapliteral.h"
#include "tablecall.h"

#include <algorithm>

namespace {

int numberIn(const QString &text)
{
    // Text that is no whole number, blank text included, counts as 0: "0010" gives 10, "" gives 0.
    bool ok = false;
    const int value = text.toInt(&ok);
    return ok ? value : 0;
}

} // namespace

Result readDictionaryFields(SapConnection &connection, const QString &function,
                            const QString &table, QVector<DictionaryField> &fields)
{
    const ReadRequest call = dictionaryRequest(
        function, table,
        {QStringLiteral("FIELDNAME"), QStringLiteral("POSITION"), QStringLiteral("KEYFLAG"),
         QStringLiteral("INTTYPE"), QStringLiteral("LENG"), QStringLiteral("DECIMALS"),
         QStringLiteral("DATATYPE")});
    TableAnswer answer;
    if (Result read = callTable(connection, call, answer); read.ended())
        return read;
    // Cleared only once the call has gone on, so a failed read leaves the caller's list as it was.
    fields.clear();
    for (int r = 0; r < answer.rows; ++r) {
        auto text = [&](int f) {
            return QString::fromUtf16(answer.line(r) + answer.offsets[f], answer.lengths[f])
                .trimmed();
        };
        DictionaryField field;
        field.name = text(0);
        field.position = numberIn(text(1));
        field.key = text(2) == u"X";
        field.type = text(3);
        field.length = numberIn(text(4));
        field.decimals = numberIn(text(5));
        field.dataType = text(6);
        // Include entries (.INCLUDE and the like) are no fields of their own.
        if (isDictionaryName(field.name))
            fields.append(field);
    }
    // Fields with equal positions keep the order of the answer.
    std::stable_sort(
        fields.begin(), fields.end(),
        [](const DictionaryField &a, const DictionaryField &b) { return a.position < b.position; });
    if (fields.isEmpty()) {
        SapError none = plainError(QStringLiteral("DD03L holds no field of table %1").arg(table));
        none.ofTheCall = true;
        return Result::fail(none);
    }
    return Result::on();
}
