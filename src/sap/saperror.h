#pragma once

#include <sapnwrfc/sapnwrfc_api.h>

#include <QString>

// Whether a failed call is worth making again on a fresh connection.
enum class Retry
{
    No,
    Yes
};

// Where the failure came from: only a call of a table reader can have a row filter to blame.
enum class ErrorSource
{
    Call,
    Logon,
    RowCount
};

// An RFC error record as the plug-in decides on it and shows it.
struct SapError
{
    Retry retry = Retry::No;
    QString key;
    QString message;
    // The format filled with key and message: the text to log.
    QString text;
};

// The one place that reads an error record. The format's lowest two remaining placeholders
// take key and message; a call whose key marks a row-filter parse error gets the syntax-error
// hint. Time-outs and communication failures are retryable.
SapError sapError(const RFC_ERROR_INFO &error, QString format,
                  ErrorSource source = ErrorSource::Call);

// Logs sapError(error, format).text at level 1.
void reportSapError(const RFC_ERROR_INFO &error, const QString &format);
// Logs the rows of the function's RETURN table, if it has any, as SAP warnings.
void reportReturnTable(RFC_FUNCTION_HANDLE function);
