// What the host learns of the output columns: the field behind each, with its digits, decimals
// and key flag from the dictionary when it can be read.
#include "engine/extractionrun.h"
#include "engine/told.h"
#include "plugin/sapreader.h"
#include "sap/dictionaryfields.h"
#include "sap/saperror.h"

#include <globalparameters.h>
#include <mainui.h>
#include <onerow.h>

#include <QHash>

namespace {

// The owner of the dictionary's connection: the reader's logon, going on while the run has not
// been stopped or failed, even where the reader has already told its threads to stop because the
// rows are all there.
class DictionaryReading : public ConnectionOwner
{
public:
    explicit DictionaryReading(SAPReader &reader) : reader(reader) {}
    LogonSettings logonSettings() const override { return reader.logonSettings(); }
    RetryPolicy retryPolicy() const override { return reader.retryPolicy(); }
    bool runIsGoing() const override
    {
        return !reader.errorFlag &&
               (!reader.globalParams || reader.runState() == GlobalParameters::Running);
    }
    void notice(const SapNotice &notice) override { reader.notice(notice); }
    void fail(const SapError &error) override { reader.fail(error); }
    // Its own: the run's stop must not cut the dictionary's retry waits short.
    StopSignal &stopSignal() override { return stop; }

private:
    SAPReader &reader;
    StopSignal stop;
};

// The fields over the connection, logged on for it; a null text when they were read, else what
// a notice says of why they were not (empty when the run ended or failed).
QString readWithCause(SapConnection &connection, SAPReader &reader, const QString &table,
                      QVector<DictionaryField> &fields)
{
    Result opened = connection.openConnection();
    if (opened.ended()) {
        const SapError *error = opened.error();
        if (!error || error->key.isEmpty()) {
            (void)told(reader, std::move(opened));
            return QStringLiteral("");
        }
        return reworded(*error, QStringLiteral("no logon (%1:%2)"), ErrorSource::Logon).text;
    }
    Result read =
        readDictionaryFields(connection, reader.expandString(reader.abapFunction), table, fields);
    if (read.goesOn())
        return QString();
    const SapError *error = read.error();
    if (!error || !error->ofTheCall) {
        (void)told(reader, std::move(read));
        return QStringLiteral("");
    }
    if (!error->sapWarnings.isEmpty())
        reader.log(1, error->sapWarnings);
    return error->key.isEmpty() ? error->text : error->key + u':' + error->message;
}

// The dictionary's fields of the table by name; empty (with a notice) when it cannot be read.
QHash<QString, DictionaryField> dictionaryOf(SAPReader &reader, const QString &table)
{
    // A connection of its own: the run's connections hold the blocks being delivered.
    DictionaryReading owner(reader);
    SapConnection connection(&owner);
    QVector<DictionaryField> fields;
    const QString failure = readWithCause(connection, reader, table, fields);
    connection.closeConnection();
    QHash<QString, DictionaryField> byName;
    if (!failure.isNull()) {
        if (owner.runIsGoing())
            MainUI::addLog(4, QStringLiteral("SAP Extraction: the dictionary (DD03L) of table %1 "
                                             "cannot be read (%2): the columns have no key, and "
                                             "numbers no digits or decimals.")
                                  .arg(table, failure));
        return byName;
    }
    for (const DictionaryField &field : std::as_const(fields))
        byName.insert(field.name, field);
    return byName;
}

} // namespace

QList<OutputColumnInfo> SAPReader::getOutputColumnInfo()
{
    if (!run)
        return {};
    const int n = getOutputRowForOutputPin(0)->numberOfColumns();
    const QStringList &assigned = run->typedColumns().fieldNames();
    QHash<QString, const SAPField *> described;
    for (const SAPField &field : std::as_const(fields))
        described.insert(field.fieldName, &field);
    QList<OutputColumnInfo> columns;
    for (int c = 0; c < n; ++c) {
        // A run that read no block over one connection assigned nothing: its columns are the
        // described fields in order.
        const QString name = c < assigned.size() && !assigned[c].isEmpty() ? assigned[c]
                             : c < fields.size()                           ? fields[c].fieldName
                                                                           : QString();
        const SAPField *field = described.value(name);
        if (!field)
            return {};
        OutputColumnInfo column;
        column.fieldName = field->fieldName;
        column.type = field->type.trimmed();
        column.length = field->length;
        column.text = field->fieldText;
        column.position = int(field - fields.constData()) + 1;
        columns.append(column);
    }
    const QHash<QString, DictionaryField> dictionary = dictionaryOf(*this, runPlan().table);
    if (dictionary.isEmpty())
        return columns;
    for (OutputColumnInfo &column : columns) {
        const auto entry = dictionary.constFind(column.fieldName);
        if (entry == dictionary.constEnd())
            continue;
        column.length = entry->length;
        column.decimals = entry->decimals;
        column.key = entry->key;
        column.position = entry->position;
        column.fromDictionary = true;
    }
    return columns;
}
