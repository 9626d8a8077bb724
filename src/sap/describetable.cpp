/*
 * Asks an SAP system for the fields of a table and for its number of rows. Describing logs on,
 * then runs one attempt under the retry helper: it creates the function, fills in the table name
 * and wanted fields, invokes it and copies the returned FIELDS rows out. Counting is a separate
 * call on the same connection, with a function handle of its own. Failures come back as a Result
 * rather than being reported to the owner here.
 */
#include "sapconnection.h"

#include "requestnotice.h"
#include "saperror.h"
#include "saprfclibrary.h"
#include "saptext.h"

#include <algorithm>

namespace {

QString paddedField(SAPRfcLibrary &rfc, RFC_STRUCTURE_HANDLE row, const char16_t *name,
                    SAP_UC *buffer, unsigned length)
{
    // The buffer is filled with blanks first, so a field that cannot be read gives blanks and not
    // what the previous row left there. The length is passed on because the characters carry no
    // terminator.
    std::fill(buffer, buffer + length, u' ');
    rfc.RfcGetChars(row, name, buffer, length, nullptr);
    return fromSapPadded(buffer, length);
}

} // namespace

Result SapConnection::describeTable(const ReadRequest &request, QVector<SAPField> &fields)
{
    if (Result logon = logOn(); logon.ended())
        return logon;
    // The lambda may run more than once, so each attempt must be able to start from nothing.
    return callWithRetries(request.function, {}, [&] { return describeOnce(request, fields); });
}

Result SapConnection::describeOnce(const ReadRequest &request, QVector<SAPField> &fields)
{
    // Clears what an earlier attempt may have left, both the field list and the function handle,
    // before a new function is created.
    fields.clear();
    dropFunction();

    SAPRfcLibrary &rfc = sapRfcLibrary();
    const QString &module = request.function;
    // arg replaces the lowest-numbered marker, here %1, with the module name; %2 and %3 stay in
    // the text for the error details.
    const QString cannotDescribe =
        QStringLiteral("SAP error: cannot describe function '%1' (%2:%3)").arg(module);
    RFC_ERROR_INFO error = {};
    RFC_FUNCTION_DESC_HANDLE description =
        rfc.RfcGetFunctionDesc(connection_, sapChars(module), &error);
    if (!description)
        return failConnection(error, cannotDescribe);
    // Kept in the member, not in a local, because appendTextRows works on it and the handle stays
    // after this method returns. The next attempt drops it.
    function_ = rfc.RfcCreateFunction(description, &error);
    if (!function_)
        return failConnection(error, cannotDescribe);

    const QString &table = request.table;
    rfc.RfcSetChars(function_, u"QUERY_TABLE", sapChars(table), unsigned(table.size()), &error);
    rfc.RfcSetChars(function_, u"NO_DATA", u"1", 1, &error);
    if (Result rows = appendTextRows(u"FIELDS", request.fieldNames,
                                     QStringLiteral("SAP error getting FIELDS table (%1:%2)"));
        rows.ended())
        return rows;

    if (rfc.RfcInvoke(connection_, function_, &error) != RFC_OK) {
        // Stopped: the call was cancelled and says nothing of the system.
        if (error.code == RFC_CANCELED) {
            closeConnection();
            return Result::end();
        }
        SapError failure =
            sapError(error, QStringLiteral("SAP error calling function '%1' (%2:%3)").arg(module));
        // Outside a run (the panel) a failure is shown, not waited out.
        if (failure.retry == Retry::Yes && owner_->runIsGoing())
            return Result::fail(failure);
        failure.retry = Retry::No;
        return failCall(failure, request);
    }
    // Warnings do not stop the description. The notice goes out at level 1 with its warning flag
    // left false, so it does not count as a warning of the run.
    if (const QString warnings = returnTableWarnings(function_); !warnings.isEmpty())
        owner_->notice(SapNotice{1, warnings});

    RFC_TABLE_HANDLE fieldsTable = nullptr;
    if (rfc.RfcGetTable(function_, u"FIELDS", &fieldsTable, &error) != RFC_OK || !fieldsTable)
        return failConnection(error, QStringLiteral("SAP error getting FIELDS table (%1:%2)"));
    // Starts at 0, so if the count cannot be read the field list is simply empty.
    unsigned count = 0;
    rfc.RfcGetRowCount(fieldsTable, &count, &error);

    fields.resize(count);
    // The buffers are shared by all rows, and their sizes must match the lengths passed to
    // paddedField below.
    SAP_UC name[100], type[10], text[200];
    for (unsigned i = 0; i < count; ++i) {
        rfc.RfcMoveTo(fieldsTable, i, nullptr);
        RFC_STRUCTURE_HANDLE row = rfc.RfcGetCurrentRow(fieldsTable, nullptr);
        SAPField &field = fields[i];
        field.fieldName = paddedField(rfc, row, u"FIELDNAME", name, 100);
        field.type = paddedField(rfc, row, u"TYPE", type, 10);
        // Declared inside the loop so that each row starts from 0; a number that cannot be read
        // does not inherit the previous row's value.
        RFC_INT length = 0, offset = 0;
        rfc.RfcGetInt(row, u"LENGTH", &length, nullptr);
        rfc.RfcGetInt(row, u"OFFSET", &offset, nullptr);
        field.length = length;
        field.offset = offset;
        field.fieldText = paddedField(rfc, row, u"FIELDTEXT", text, 200);
        field.selected = true;
    }
    return Result::on();
}

// Sets rows only on success. The function handle is local, so the one a describe left in function_
// is not disturbed.
Result SapConnection::countRows(const QString &table, qint32 &rows)
{
    SAPRfcLibrary &rfc = sapRfcLibrary();
    // Only asked after a describe; without a library there is no connection to count on.
    if (!rfc.isBound())
        return Result::end();
    RFC_ERROR_INFO error = {};
    const QString cannotCall =
        QStringLiteral("SAP error: cannot call EM_GET_NUMBER_OF_ENTRIES (%1:%2)");
    RFC_FUNCTION_DESC_HANDLE description =
        rfc.RfcGetFunctionDesc(connection_, u"EM_GET_NUMBER_OF_ENTRIES", &error);
    if (!description)
        return Result::fail(sapError(error, cannotCall));
    RFC_FUNCTION_HANDLE function = rfc.RfcCreateFunction(description, &error);
    if (!function)
        return Result::fail(sapError(error, cannotCall));
    // Every failure after this point must return through here, or the function handle leaks. The
    // destroy call gets no error structure, so the details of the call that failed are still there
    // for the message. The two returns above need no cleanup, as no function exists yet.
    auto fail = [&] {
        rfc.RfcDestroyFunction(function, nullptr);
        return Result::fail(sapError(
            error,
            QStringLiteral("SAP error calling function 'EM_GET_NUMBER_OF_ENTRIES' (%1:%2)")));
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
    // IT_TABLES carries data both ways: the table name goes in, and the row count comes back in
    // TABROWS of its first row. The handle is therefore fetched again after the call.
    if (rfc.RfcGetTable(function, u"IT_TABLES", &tables, &error) != RFC_OK || !tables)
        return fail();
    rfc.RfcMoveTo(tables, 0, &error);
    row = rfc.RfcGetCurrentRow(tables, &error);
    RFC_INT count = -1;
    if (!row || rfc.RfcGetInt(row, u"TABROWS", &count, &error) != RFC_OK)
        return fail();
    rfc.RfcDestroyFunction(function, nullptr);
    rows = qint32(count);
    return Result::on();
}

// Adds one row for each text to a table parameter of function_, which must already have been
// created. An empty list leaves the table untouched and counts as success.
Result SapConnection::appendTextRows(const char16_t *name, const QStringList &texts,
                                     const QString &failureFormat)
{
    if (texts.isEmpty())
        return Result::on();
    SAPRfcLibrary &rfc = sapRfcLibrary();
    RFC_ERROR_INFO error = {};
    RFC_TABLE_HANDLE table = nullptr;
    if (rfc.RfcGetTable(function_, name, &table, &error) != RFC_OK || !table)
        return failConnection(error, failureFormat);
    for (const QString &text : texts) {
        RFC_STRUCTURE_HANDLE row = rfc.RfcAppendNewRow(table, &error);
        // The text goes into the first column by index, so the helper needs no column name and can
        // fill different tables.
        rfc.RfcSetCharsByIndex(row, 0, sapChars(text), unsigned(text.size()), &error);
    }
    return Result::on();
}
