// The window of a run that reads changed rows only: its watermarks checked against the table,
// the server's offset from UTC, the previous mark, and the filter that reads the window.
#include "deltacondition.h"
#include "extractionrun.h"
#include "runhost.h"
#include "sap/dictionaryfields.h"
#include "sap/sapconnection.h"
#include "sap/saperror.h"
#include "sap/systeminfo.h"
#include "told.h"

#include <algorithm>

namespace {

// The fields of the watermarks among `fields`, each once; false when one is not there.
bool watermarkFieldsOf(const QVector<SAPField> &fields, const QList<Watermark> &marks,
                       QVector<SAPField> &found)
{
    found.clear();
    auto take = [&](const QString &name) {
        if (name.isEmpty())
            return true;
        for (const SAPField &field : fields)
            if (field.fieldName.compare(name, Qt::CaseInsensitive) == 0) {
                if (std::none_of(found.begin(), found.end(),
                                 [&](const SAPField &f) { return f.fieldName == field.fieldName; }))
                    found.append(field);
                return true;
            }
        return false;
    };
    for (const Watermark &mark : marks)
        if (!take(mark.field) || !take(mark.timeField))
            return false;
    return true;
}

// The dictionary's digits of the packed fields without decimals; none when DD03L cannot be
// read, which leaves the described length to decide.
Result packedDigits(RunHost &host, SapConnection &primary, const RunPlan &settings,
                    QHash<QString, int> &digits)
{
    QVector<DictionaryField> fields;
    Result read = readDictionaryFields(primary, settings.function, settings.table, fields);
    if (read.ended()) {
        const SapError *error = read.error();
        return error && error->ofTheCall ? Result::on() : told(host, std::move(read));
    }
    for (const DictionaryField &field : std::as_const(fields))
        if (field.type == u"P" && field.decimals == 0)
            digits.insert(field.name.toUpper(), field.length);
    return Result::on();
}

QString offsetText(qint32 seconds)
{
    const qint32 minutes = qAbs(seconds) / 60;
    return QStringLiteral("UTC%1%2:%3")
        .arg(seconds < 0 ? QStringLiteral("-") : QStringLiteral("+"))
        .arg(minutes / 60, 2, 10, QLatin1Char('0'))
        .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

Result failed(RunHost &host, const QString &why)
{
    host.fail(plainError(QStringLiteral("SAP Extraction: ") + why + u'.'));
    return Result::end();
}

// The watermarks of the settings, each given its kind by the table's fields, and those fields.
Result typedWatermarks(RunHost &host, SapConnection &primary, const RunPlan &settings,
                       QList<Watermark> &marks, QVector<SAPField> &markFields)
{
    QString error;
    marks = parseDeltaFields(settings.deltaFields, error);
    if (marks.isEmpty())
        return failed(host, error);
    // The described fields are the requested ones; a watermark need not be among them.
    QVector<SAPField> tableFields = host.describedFields();
    if (!watermarkFieldsOf(tableFields, marks, markFields)) {
        if (told(host, primary.describeTable(settings.request({}), tableFields)).ended())
            return Result::end();
        watermarkFieldsOf(tableFields, marks, markFields);
    }
    QHash<QString, int> digits;
    if (packedNeedsDigits(marks, tableFields) &&
        packedDigits(host, primary, settings, digits).ended())
        return Result::end();
    error = checkWatermarks(marks, tableFields, settings.table, digits);
    return error.isNull() ? Result::on() : failed(host, error);
}

void logWindow(RunHost &host, bool markKept, const DeltaWindow &window, const QJsonObject &mark,
               bool local)
{
    const QString hi = mark.value(QLatin1String("hi")).toString();
    const QString zone =
        local ? QStringLiteral(" (the server's time, %1)").arg(offsetText(window.offsetSeconds))
              : QString();
    if (!markKept)
        host.log(4, QStringLiteral("SAP Extraction: no mark of changed rows is kept for this "
                                   "run (its host keeps none), so it reads every row up to "
                                   "%1%2.")
                        .arg(hi, zone));
    else if (window.fromStart)
        host.log(4, QStringLiteral("SAP Extraction: no earlier run left a mark: this first run "
                                   "reads every row up to %1%2.")
                        .arg(hi, zone));
    else
        host.log(4, QStringLiteral("SAP Extraction: reading the rows changed from %1 to %2%3.")
                        .arg(mark.value(QLatin1String("lo")).toString(), hi, zone));
}

} // namespace

Result ExtractionRun::planDelta()
{
    if (settings.deltaFields.trimmed().isEmpty())
        return Result::on();
    QList<Watermark> &marks = watermarks;
    if (typedWatermarks(host, primary, settings, marks, watermarkFields).ended())
        return Result::end();

    const bool local = anyLocalWatermark(marks);
    DeltaClock clock;
    clock.utcNow = host.utcNow();
    clock.overlapMinutes = settings.deltaOverlap;
    clock.serverZone = local;
    // A timestamp is UTC: only dates and times need the server's zone.
    if (local && told(host, readServerUtcOffset(primary,
                                                QStringLiteral("A run that reads changed rows "
                                                               "only (deltaFields)"),
                                                clock.offsetSeconds))
                     .ended())
        return Result::end();

    QString error;
    const QJsonObject previous = settings.markKept ? settings.previousMark : QJsonObject();
    const std::optional<DeltaWindow> window = deltaWindow(clock, previous, error);
    if (!window)
        return failed(host, error);
    const QJsonObject mark = deltaMark(*window, !local);
    logWindow(host, settings.markKept, *window, mark, local);

    deltaRun = true;
    settings.filter = filterWithWindow(settings.filter, windowCondition(marks, *window));
    host.windowFixed(mark);
    return Result::on();
}
