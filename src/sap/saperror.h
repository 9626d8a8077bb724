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

// A failure as the plug-in decides on it and shows it: an RFC error record, or a failure of
// the plug-in's own (then key and message are empty). Whoever ends the run with it logs it,
// once: sapWarnings, text, then notice.
struct SapError
{
    Retry retry = Retry::No;
    // The record's code; RFC_OK for a failure of the plug-in's own.
    RFC_RC code = RFC_OK;
    QString key;
    QString message;
    // The format filled with key and message: the text to log.
    QString text;
    // The function itself failed, not the logon, its handles or the retries.
    bool ofTheCall = false;
    // The rows of the failed function's RETURN table, when it had any.
    QString sapWarnings;
    // What the error does not say itself (what the request asked for, a missing entry point).
    QString notice;
};

// The one place that reads an error record. The format's lowest two remaining placeholders
// take key and message; a call whose key marks a row-filter parse error gets the syntax-error
// hint. Time-outs and communication failures are retryable.
SapError sapError(const RFC_ERROR_INFO &error, QString format,
                  ErrorSource source = ErrorSource::Call);
// The same record worded with another format.
SapError reworded(const SapError &error, QString format, ErrorSource source);
// A failure of the plug-in's own, worded as text.
SapError plainError(const QString &text);

// The rows of the function's RETURN table as one text of SAP warnings; empty when it has none.
QString returnTableWarnings(RFC_FUNCTION_HANDLE function);
