/*
 * Turns the deltaFields text into watermarks and settles their kinds against the table's fields.
 * Parsing fixes the names and tells pairs from single fields; the table check then decides whether
 * a single field is a date or a timestamp. In between, the marks can be asked whether the
 * dictionary's digits are needed for that check. Problems come back as text and nothing is thrown.
 */
#include "deltafields.h"

#include <QRegularExpression>

namespace {

// Lower case does not match, so names have to be put in upper case before they come here.
bool isFieldName(const QString &name)
{
    // Namespaced names (/BIC/AEDAT) included.
    static const QRegularExpression pattern(QStringLiteral("^[A-Z/][A-Z0-9_/]*$"));
    return pattern.match(name).hasMatch();
}

// The pointer leads into the caller's vector and holds only while that vector is unchanged; null
// when no field has the name.
const SAPField *findField(const QVector<SAPField> &fields, const QString &name)
{
    for (const SAPField &field : fields)
        if (field.fieldName.compare(name, Qt::CaseInsensitive) == 0)
            return &field;
    return nullptr;
}

QString typeOf(const SAPField &field)
{
    return field.type.trimmed().toUpper();
}

QString described(const SAPField &field)
{
    return QStringLiteral("type %1, %2 characters").arg(typeOf(field)).arg(field.length);
}

constexpr int timestampDigits = 15;

bool isTimestamp(const SAPField &field, const QHash<QString, int> &packedDigits)
{
    const QString type = typeOf(field);
    if (type == u"N")
        return field.length == timestampDigits;
    if (type != u"P")
        return false;
    // Looked up by the name in upper case, so the hash must be keyed that way. The dictionary's
    // digits win over the described length: a field described with 19 characters but 15 digits is
    // a timestamp, and one described with 15 but holding 13 digits is not.
    const auto digits = packedDigits.constFind(field.fieldName.toUpper());
    return digits != packedDigits.constEnd() ? *digits == timestampDigits
                                             : field.length == timestampDigits;
}

} // namespace

// An empty result always comes with an error, since even an empty text yields one part, which is
// refused. error is left untouched on success. "cpudt cputm; aedat" gives the pair CPUDT and
// CPUTM, then AEDAT alone.
QList<Watermark> parseDeltaFields(const QString &text, QString &error)
{
    QList<Watermark> marks;
    const QStringList parts = text.split(u';');
    for (const QString &part : parts) {
        const QStringList names = part.trimmed().toUpper().split(
            QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
        // A stray ';' at the end leaves an empty part and refuses the whole text, as do three
        // names in one part.
        if (names.isEmpty() || names.size() > 2) {
            error = QStringLiteral("deltaFields '%1' is not a date field, a date and a time "
                                   "field, or a timestamp field, each joined by ';'")
                        .arg(text.trimmed());
            return {};
        }
        for (const QString &name : names) {
            if (!isFieldName(name)) {
                error = QStringLiteral("deltaFields '%1' names '%2', which is not a field name")
                            .arg(text.trimmed(), name);
                return {};
            }
        }
        // A single name keeps the default kind Date for now, even when its field is a timestamp;
        // checkWatermarks corrects that.
        Watermark mark;
        mark.field = names.first();
        if (names.size() == 2) {
            mark.kind = Watermark::Kind::DateTime;
            mark.timeField = names.last();
        }
        marks.append(mark);
    }
    return marks;
}

// Works on the marks in place and stops at the first that does not fit, so after a refusal the
// earlier ones may already carry their new kind and the list should not be used.
QString checkWatermarks(QList<Watermark> &marks, const QVector<SAPField> &tableFields,
                        const QString &table, const QHash<QString, int> &packedDigits)
{
    for (Watermark &mark : marks) {
        const SAPField *field = findField(tableFields, mark.field);
        if (!field)
            return QStringLiteral("deltaFields names %1, which table %2 does not have")
                .arg(mark.field, table);
        if (mark.kind == Watermark::Kind::DateTime) {
            const SAPField *time = findField(tableFields, mark.timeField);
            if (!time)
                return QStringLiteral("deltaFields names %1, which table %2 does not have")
                    .arg(mark.timeField, table);
            if (typeOf(*field) != u"D")
                return QStringLiteral("deltaFields pairs %1 and %2 as a date and a time, but "
                                      "%1 is no date (%3)")
                    .arg(mark.field, mark.timeField, described(*field));
            if (typeOf(*time) != u"T")
                return QStringLiteral("deltaFields pairs %1 and %2 as a date and a time, but "
                                      "%2 is no time (%3)")
                    .arg(mark.field, mark.timeField, described(*time));
            // The kind of a pair was set while parsing; here only its two types had to be
            // confirmed.
            continue;
        }
        if (typeOf(*field) == u"D") {
            mark.kind = Watermark::Kind::Date;
        } else if (isTimestamp(*field, packedDigits)) {
            mark.kind = Watermark::Kind::Timestamp;
            // Decides later whether the bound is written as a number or as a quoted literal.
            mark.numeric = typeOf(*field) == u"P";
        } else {
            return QStringLiteral("deltaFields names %1 (%2), which is neither a date nor a "
                                  "15-digit timestamp; a time goes after its date, as in "
                                  "'CPUDT CPUTM'")
                .arg(mark.field, described(*field));
        }
    }
    return QString();
}

// Meant to be asked before checkWatermarks, so that the digits can be fetched and handed to it.
// Pairs are passed over because they need types D and T, and an absent field is left for
// checkWatermarks to report.
bool packedNeedsDigits(const QList<Watermark> &marks, const QVector<SAPField> &tableFields)
{
    for (const Watermark &mark : marks) {
        if (mark.kind == Watermark::Kind::DateTime)
            continue;
        const SAPField *field = findField(tableFields, mark.field);
        if (field && typeOf(*field) == u"P" && field->length != timestampDigits)
            return true;
    }
    return false;
}

// Gives the right answer only after checkWatermarks: before it, a lone timestamp field still has
// the kind Date and would count as local.
bool anyLocalWatermark(const QList<Watermark> &marks)
{
    for (const Watermark &mark : marks)
        if (mark.kind != Watermark::Kind::Timestamp)
            return true;
    return false;
}
