#include "momentcheck.h"

#include "runhost.h"
#include "runplan.h"
#include "sap/sapconnection.h"
#include "told.h"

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
    return !marks.isEmpty() && std::none_of(marks.begin(), marks.end(), [](const Watermark &m) {
        return m.kind == Watermark::Kind::Date;
    });
}

Result fieldsToCarry(RunHost &host, const RunPlan &settings, SapConnection &primary,
                     const QVector<KeyField> &keys, QVector<SAPField> &carried)
{
    carried.clear();
    if (!settings.consistentRows)
        return Result::on();
    QString error;
    QList<Watermark> marks = parseDeltaFields(settings.deltaFields, error);
    QStringList names;
    for (const Watermark &mark : std::as_const(marks)) {
        for (const QString &name : {mark.field, mark.timeField}) {
            if (name.isEmpty())
                continue;
            // A key field is the same in every group whatever happened to the row.
            if (std::any_of(keys.begin(), keys.end(),
                            [&name](const KeyField &k) { return k.name == name; }))
                return Result::on();
            if (!names.contains(name))
                names.append(name);
        }
    }
    if (names.isEmpty())
        return Result::on();
    const QVector<SAPField> &described = host.describedFields();
    QVector<SAPField> fields;
    QStringList missing;
    for (const QString &name : std::as_const(names)) {
        if (const SAPField *field = fieldNamed(described, name))
            fields.append(*field);
        else
            missing.append(name);
    }
    if (!missing.isEmpty()) {
        ReadRequest describe = settings.tableRequest();
        describe.fieldNames = missing;
        QVector<SAPField> more;
        if (told(host, primary.describeTable(describe, more)).ended())
            return Result::end();
        fields += more;
    }
    // A watermark that does not fit the table failed the run as it planned its window.
    if (checkWatermarks(marks, fields, settings.table).isNull() && tellsEveryChange(marks))
        carried = fields;
    return Result::on();
}

KeyRangeLayout carrying(const QVector<KeyField> &keys, const QVector<SAPField> &fields,
                        qint32 maxCharOneRow, const QVector<SAPField> &carried,
                        KeyRangeLayout plain)
{
    const int groups = int(plain.groupFields.size());
    if (carried.isEmpty() || groups < 2)
        return plain;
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
