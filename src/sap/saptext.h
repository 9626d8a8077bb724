#pragma once

#include <sapnwrfc/sapnwrfc_api.h>

#include <QString>

// A zero-terminated text in a fixed array: up to the zero, never past the array.
QString fromSapTerminated(const SAP_UC *text, qsizetype capacity);
// A character buffer as the library fills it (padded with blanks, not terminated), trimmed.
QString fromSapPadded(const SAP_UC *buffer, qsizetype length);
// A QString's characters as the library takes them; valid while the string lives unchanged.
inline const SAP_UC *sapChars(const QString &text)
{
    return reinterpret_cast<const SAP_UC *>(text.utf16());
}
