/*
 * Works out whether every column group of a wide row can carry the watermark of changed rows, and
 * builds the layout that does. fieldsToCarry picks the fields, or none when comparing them would
 * prove nothing; carrying lays them out beside the key and gives back the plain layout when they
 * do not fit or save no calls.
 */
#include "momentcheck.h"

#include <algorithm>

namespace MomentCheck {

namespace {

const SAPField *fieldNamed(const QVector<SAPField> &fields, const QString &name)
{
    for (const SAPField &field : fields) {
        if (field.fieldName == name)
            return &field;
    }
    return nullptr;
}

} // namespace

bool tellsEveryChange(const QList<Watermark> &marks)
{
    // The test for an empty list is needed: none_of is true of no marks at all.
    return !marks.isEmpty() && std::none_of(marks.begin(), marks.end(), [](const Watermark &m) {
        return m.kind == Watermark::Kind::Date;
    });
}

QVector<SAPField> fieldsToCarry(bool consistentRows, const QList<Watermark> &watermarks,
                                const QVector<SAPField> &watermarkFields,
                                const QVector<KeyField> &keys)
{
    if (!consistentRows || !tellsEveryChange(watermarks))
        return {};
    // A key field is the same in every group whatever happened to the row.
    for (const SAPField &field : watermarkFields)
        if (std::any_of(keys.begin(), keys.end(),
                        [&field](const KeyField &k) { return k.name == field.fieldName; }))
            return {};
    return watermarkFields;
}

KeyRangeLayout carrying(const QVector<KeyField> &keys, const QVector<SAPField> &fields,
                        qint32 maxCharOneRow, const QVector<SAPField> &carried,
                        KeyRangeLayout plain)
{
    const int groups = int(plain.groupFields.size());
    if (carried.isEmpty() || groups < 2)
        return plain;
    // What is left of a line for one other field. With 512 characters, a key of 30 and a watermark
    // of 14, that is 468, so a field of 480 keeps the plain layout.
    qint64 room = maxCharOneRow;
    for (const KeyField &key : keys)
        room -= key.length;
    for (const SAPField &field : carried)
        room -= qMax(0, field.length);
    const auto isKey = [&keys](const SAPField &field) {
        return std::any_of(keys.begin(), keys.end(),
                           [&field](const KeyField &k) { return k.name == field.fieldName; });
    };
    for (const SAPField &field : fields) {
        if (!isKey(field) && !fieldNamed(carried, field.fieldName) && field.length > room)
            return plain;
    }
    KeyRangeLayout layout = KeyRangePlan::layoutColumns(keys, fields, maxCharOneRow, carried);
    // The plain check reads every group once and all but the last once more.
    if (int(layout.groupFields.size()) >= 2 * groups - 1)
        return plain;
    // The width the user's fields need, as the run tells it.
    layout.rowWidth = plain.rowWidth;
    return layout;
}

} // namespace MomentCheck
