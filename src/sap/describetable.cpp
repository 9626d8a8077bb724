#include "sapreaderthread.h"

#include "plugin/sapreader.h"
#include "saprfclibrary.h"
#include "saptext.h"

#include <mainui.h>

#include <algorithm>

namespace {

QString paddedField(SAPRfcLibrary &rfc, RFC_STRUCTURE_HANDLE row, const char16_t *name,
                    SAP_UC *buffer, unsigned length)
{
    std::fill(buffer, buffer + length, u' ');
    rfc.RfcGetChars(row, name, buffer, length, nullptr);
    return fromSapPadded(buffer, length);
}

} // namespace

bool SAPReaderThread::describeTable(bool fillFields)
{
    if (openConnection(false))
        return true;
    owner->fields.clear();

    SAPRfcLibrary &rfc = sapRfcLibrary();
    const QString module = owner->expandString(owner->abapFunction);
    const QString cannotDescribe =
        QStringLiteral("SAP error: cannot describe function '%1' (%2:%3)").arg(module);
    RFC_ERROR_INFO error = {};
    RFC_FUNCTION_DESC_HANDLE description =
        rfc.RfcGetFunctionDesc(connectionHandle, sapChars(module), &error);
    if (!description)
        return failConnection(error, cannotDescribe);
    functionHandle = rfc.RfcCreateFunction(description, &error);
    if (!functionHandle)
        return failConnection(error, cannotDescribe);

    const QString table = owner->expandString(owner->tableName).toUpper();
    rfc.RfcSetChars(functionHandle, u"QUERY_TABLE", sapChars(table), unsigned(table.size()),
                    &error);
    rfc.RfcSetChars(functionHandle, u"NO_DATA", u"1", 1, &error);
    if (fillFields && sendFieldNames())
        return true;

    if (rfc.RfcInvoke(connectionHandle, functionHandle, &error) != RFC_OK)
        return failConnection(
            error, QStringLiteral("SAP error calling function '%1' (%2:%3)").arg(module));
    reportReturnTable(functionHandle);

    RFC_TABLE_HANDLE fieldsTable = nullptr;
    if (rfc.RfcGetTable(functionHandle, u"FIELDS", &fieldsTable, &error) != RFC_OK || !fieldsTable)
        return failConnection(error, QStringLiteral("SAP error getting FIELDS table (%1:%2)"));
    unsigned count = 0;
    rfc.RfcGetRowCount(fieldsTable, &count, &error);

    owner->fields.resize(count);
    SAP_UC name[100], type[10], text[200];
    for (unsigned i = 0; i < count; ++i) {
        rfc.RfcMoveTo(fieldsTable, i, nullptr);
        RFC_STRUCTURE_HANDLE row = rfc.RfcGetCurrentRow(fieldsTable, nullptr);
        SAPField &field = owner->fields[i];
        field.fieldName = paddedField(rfc, row, u"FIELDNAME", name, 100);
        field.type = paddedField(rfc, row, u"TYPE", type, 10);
        RFC_INT length = 0, offset = 0;
        rfc.RfcGetInt(row, u"LENGTH", &length, nullptr);
        rfc.RfcGetInt(row, u"OFFSET", &offset, nullptr);
        field.length = length;
        field.offset = offset;
        field.fieldText = paddedField(rfc, row, u"FIELDTEXT", text, 200);
        field.selected = true;
    }
    return false;
}

int SAPReaderThread::countRows(RFC_ERROR_INFO *failure)
{
    SAPRfcLibrary &rfc = sapRfcLibrary();
    // Only asked after a describe; without a library there is no connection to count on.
    if (!rfc.isBound())
        return -1;
    RFC_ERROR_INFO error = {};
    auto report = [&](const QString &format) {
        if (failure)
            *failure = error;
        else
            reportSapError(error, format);
    };
    RFC_FUNCTION_DESC_HANDLE description =
        rfc.RfcGetFunctionDesc(connectionHandle, u"EM_GET_NUMBER_OF_ENTRIES", &error);
    if (!description) {
        report(QStringLiteral("SAP error: cannot call EM_GET_NUMBER_OF_ENTRIES (%1:%2)"));
        return -1;
    }
    RFC_FUNCTION_HANDLE function = rfc.RfcCreateFunction(description, &error);
    if (!function) {
        report(QStringLiteral("SAP error: cannot call EM_GET_NUMBER_OF_ENTRIES (%1:%2)"));
        return -1;
    }
    const QString callFailed =
        QStringLiteral("SAP error calling function 'EM_GET_NUMBER_OF_ENTRIES' (%1:%2)");
    auto fail = [&] {
        report(callFailed);
        rfc.RfcDestroyFunction(function, nullptr);
        return -1;
    };

    RFC_TABLE_HANDLE tables = nullptr;
    if (rfc.RfcGetTable(function, u"IT_TABLES", &tables, &error) != RFC_OK || !tables)
        return fail();
    const QString table = owner->expandString(owner->tableName).toUpper();
    RFC_STRUCTURE_HANDLE row = rfc.RfcAppendNewRow(tables, &error);
    if (!row)
        return fail();
    rfc.RfcSetChars(row, u"TABNAME", sapChars(table), unsigned(table.size()), &error);

    if (rfc.RfcInvoke(connectionHandle, function, &error) != RFC_OK)
        return fail();
    if (rfc.RfcGetTable(function, u"IT_TABLES", &tables, &error) != RFC_OK || !tables)
        return fail();
    rfc.RfcMoveTo(tables, 0, &error);
    row = rfc.RfcGetCurrentRow(tables, &error);
    RFC_INT rows = -1;
    if (!row || rfc.RfcGetInt(row, u"TABROWS", &rows, &error) != RFC_OK)
        return fail();
    rfc.RfcDestroyFunction(function, nullptr);
    return rows;
}

void SAPReaderThread::fillFieldsTable()
{
    sendFieldNames();
}

bool SAPReaderThread::sendFieldNames()
{
    return appendTextRows(u"FIELDS", fieldNames,
                          QStringLiteral("SAP error getting FIELDS table (%1:%2)"));
}

bool SAPReaderThread::appendTextRows(const char16_t *name, const QStringList &texts,
                                     const QString &failureFormat)
{
    if (texts.isEmpty())
        return false;
    SAPRfcLibrary &rfc = sapRfcLibrary();
    RFC_ERROR_INFO error = {};
    RFC_TABLE_HANDLE table = nullptr;
    if (rfc.RfcGetTable(functionHandle, name, &table, &error) != RFC_OK || !table)
        return failConnection(error, failureFormat);
    for (const QString &text : texts) {
        RFC_STRUCTURE_HANDLE row = rfc.RfcAppendNewRow(table, &error);
        rfc.RfcSetCharsByIndex(row, 0, sapChars(text), unsigned(text.size()), &error);
    }
    return false;
}
