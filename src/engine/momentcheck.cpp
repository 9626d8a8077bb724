#include "momentcheck.h"

#include "runhost.h"
#include "runplan.h"
#include "sap/sapconnection.h"
#include "told.h"

#include <QRegularExpression>
#include <QSet>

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

QString typeOf(const QVector<SAPField> &fields, const QString &name)
{
    const SAPField *field = fieldNamed(fields, name);
    return field ? field->type.trimmed() : QString();
}

} // namespace

QList<QStringList> watermarks(const QString &deltaFields)
{
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    QList<QStringList> marks;
    for (const QString &part : deltaFields.split(u';', Qt::SkipEmptyParts)) {
        const QStringList names = part.trimmed().toUpper().split(blanks, Qt::SkipEmptyParts);
        if (!names.isEmpty())
            marks.append(names);
    }
    return marks;
}

bool tellsEveryChange(const QList<QStringList> &marks, const QVector<SAPField> &fields)
{
    if (marks.isEmpty())
        return false;
    for (const QStringList &mark : marks) {
        const bool dateAndTime =
            mark.size() == 2 && typeOf(fields, mark[0]) == u"D" && typeOf(fields, mark[1]) == u"T";
        const QString single = mark.size() == 1 ? typeOf(fields, mark[0]) : QString();
        const bool timestamp = !single.isEmpty() && single != u"D" && single != u"T";
        if (!dateAndTime && !timestamp)
            return false;
    }
    return true;
}

Result fieldsToCarry(RunHost &host, const RunPlan &settings, SapConnection &primary,
                     const QVector<KeyField> &keys, QVector<SAPField> &carried)
{
    carried.clear();
    if (!settings.consistentRows)
        return Result::on();
    const QList<QStringList> marks = watermarks(settings.deltaFields);
    QStringList names;
    for (const QStringList &mark : marks) {
        for (const QString &name : mark) {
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
    if (tellsEveryChange(marks, fields))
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
