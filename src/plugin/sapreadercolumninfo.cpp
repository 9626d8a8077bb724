// What the host learns of the output columns: the field behind each, with its digits, decimals
// and key flag from the dictionary when it can be read.
#include "extract/extractionrun.h"
#include "extract/readrequests.h"
#include "plugin/sapreader.h"
#include "sap/dictionaryfields.h"
#include "sap/saperror.h"

#include <mainui.h>
#include <onerow.h>

#include <QHash>

namespace {

// The dictionary's fields of the table by name; empty (with a notice) when it cannot be read.
QHash<QString, DictionaryField> dictionaryOf(SAPReader &reader, const QString &table)
{
    // A connection of its own: the run's connections hold the blocks being delivered.
    SapConnection connection(&reader);
    RFC_ERROR_INFO error = {};
    QVector<DictionaryField> fields;
    QString failure;
    bool read = false;
    if (connection.openConnection(OnLogonFailure::Quiet, &error) == Step::Ok)
        read = readDictionaryFields(connection, reader.expandString(reader.abapFunction), table,
                                    fields, &failure);
    else
        failure = sapError(error, QStringLiteral("no logon (%1:%2)"), ErrorSource::Logon).text;
    connection.closeConnection();
    QHash<QString, DictionaryField> byName;
    if (!read) {
        if (reader.runIsGoing())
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
    const QStringList &assigned = run->typedColumns.fieldNames();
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
    const QHash<QString, DictionaryField> dictionary =
        dictionaryOf(*this, tableRequest(*this).table);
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
