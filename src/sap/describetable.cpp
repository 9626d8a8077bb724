#include "sapconnection.h"

#include "requestnotice.h"
#include "saperror.h"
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

Step SapConnection::describeTable(const ReadRequest &request, QVector<SAPField> &fields)
{
    if (logOn() != Step::Ok)
        return Step::Failed;
    return callWithRetries(request.function, [&](QString &retryKey) {
        return describeOnce(request, fields, retryKey);
    });
}

SapConnection::Attempt SapConnection::describeOnce(const ReadRequest &request,
                                                   QVector<SAPField> &fields, QString &retryKey)
{
    fields.clear();
    dropFunction();

    SAPRfcLibrary &rfc = sapRfcLibrary();
    const QString &module = request.function;
    const QString cannotDescribe =
        QStringLiteral("SAP error: cannot describe function '%1' (%2:%3)").arg(module);
    RFC_ERROR_INFO error = {};
    RFC_FUNCTION_DESC_HANDLE description =
        rfc.RfcGetFunctionDesc(connection_, sapChars(module), &error);
    if (!description) {
        failConnection(error, cannotDescribe);
        return Attempt::Failed;
    }
    function_ = rfc.RfcCreateFunction(description, &error);
    if (!function_) {
        failConnection(error, cannotDescribe);
        return Attempt::Failed;
    }

    const QString &table = request.table;
    rfc.RfcSetChars(function_, u"QUERY_TABLE", sapChars(table), unsigned(table.size()), &error);
    rfc.RfcSetChars(function_, u"NO_DATA", u"1", 1, &error);
    if (appendTextRows(u"FIELDS", request.fieldNames,
                       QStringLiteral("SAP error getting FIELDS table (%1:%2)")) != Step::Ok)
        return Attempt::Failed;

    if (rfc.RfcInvoke(connection_, function_, &error) != RFC_OK) {
        // Stopped: the call was cancelled and says nothing of the system.
        if (error.code == RFC_CANCELED) {
            closeConnection();
            return Attempt::Failed;
        }
        // Outside a run (the panel) a failure is shown, not waited out.
        const bool going = owner_->runIsGoing();
        const SapError failure =
            sapError(error, QStringLiteral("SAP error calling function '%1' (%2:%3)").arg(module));
        if (failure.retry == Retry::Yes && going) {
            retryKey = failure.key;
            return Attempt::Retryable;
        }
        failWith(failure.text);
        noticeOfRequest(failure.key, request);
        return Attempt::Failed;
    }
    reportReturnTable(function_);

    RFC_TABLE_HANDLE fieldsTable = nullptr;
    if (rfc.RfcGetTable(function_, u"FIELDS", &fieldsTable, &error) != RFC_OK || !fieldsTable) {
        failConnection(error, QStringLiteral("SAP error getting FIELDS table (%1:%2)"));
        return Attempt::Failed;
    }
    unsigned count = 0;
    rfc.RfcGetRowCount(fieldsTable, &count, &error);

    fields.resize(count);
    SAP_UC name[100], type[10], text[200];
    for (unsigned i = 0; i < count; ++i) {
        rfc.RfcMoveTo(fieldsTable, i, nullptr);
        RFC_STRUCTURE_HANDLE row = rfc.RfcGetCurrentRow(fieldsTable, nullptr);
        SAPField &field = fields[i];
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
    return Attempt::Done;
}

std::optional<qint32> SapConnection::countRows(const QString &table, RFC_ERROR_INFO *failure)
{
    SAPRfcLibrary &rfc = sapRfcLibrary();
    // Only asked after a describe; without a library there is no connection to count on.
    if (!rfc.isBound())
        return std::nullopt;
    RFC_ERROR_INFO error = {};
    auto report = [&](const QString &format) {
        if (failure)
            *failure = error;
        else
            reportSapError(error, format);
    };
    RFC_FUNCTION_DESC_HANDLE description =
        rfc.RfcGetFunctionDesc(connection_, u"EM_GET_NUMBER_OF_ENTRIES", &error);
    if (!description) {
        report(QStringLiteral("SAP error: cannot call EM_GET_NUMBER_OF_ENTRIES (%1:%2)"));
        return std::nullopt;
    }
    RFC_FUNCTION_HANDLE function = rfc.RfcCreateFunction(description, &error);
    if (!function) {
        report(QStringLiteral("SAP error: cannot call EM_GET_NUMBER_OF_ENTRIES (%1:%2)"));
        return std::nullopt;
    }
    const QString callFailed =
        QStringLiteral("SAP error calling function 'EM_GET_NUMBER_OF_ENTRIES' (%1:%2)");
    auto fail = [&]() -> std::optional<qint32> {
        report(callFailed);
        rfc.RfcDestroyFunction(function, nullptr);
        return std::nullopt;
    };

    RFC_TABLE_HANDLE tables = nullptr;
    if (rfc.RfcGetTable(function, u"IT_TABLES", &tables, &error) != RFC_OK || !tables)
        return fail();
    RFC_STRUCTURE_HANDLE row = rfc.RfcAppendNewRow(tables, &error);
    if (!row)
        return fail();
    rfc.RfcSetChars(row, u"TABNAME", sapChars(table), unsigned(table.size()), &error);

    if (rfc.RfcInvoke(connection_, function, &error) != RFC_OK)
        return fail();
    if (rfc.RfcGetTable(function, u"IT_TABLES", &tables, &error) != RFC_OK || !tables)
        return fail();
    rfc.RfcMoveTo(tables, 0, &error);
    row = rfc.RfcGetCurrentRow(tables, &error);
    RFC_INT rows = -1;
    if (!row || rfc.RfcGetInt(row, u"TABROWS", &rows, &error) != RFC_OK)
        return fail();
    rfc.RfcDestroyFunction(function, nullptr);
    return qint32(rows);
}

Step SapConnection::appendTextRows(const char16_t *name, const QStringList &texts,
                                   const QString &failureFormat)
{
    if (texts.isEmpty())
        return Step::Ok;
    SAPRfcLibrary &rfc = sapRfcLibrary();
    RFC_ERROR_INFO error = {};
    RFC_TABLE_HANDLE table = nullptr;
    if (rfc.RfcGetTable(function_, name, &table, &error) != RFC_OK || !table)
        return failConnection(error, failureFormat);
    for (const QString &text : texts) {
        RFC_STRUCTURE_HANDLE row = rfc.RfcAppendNewRow(table, &error);
        rfc.RfcSetCharsByIndex(row, 0, sapChars(text), unsigned(text.size()), &error);
    }
    return Step::Ok;
}
