/*
 * Copies the RFC library's UTF-16 buffers into QStrings, ending at a zero or trimming the blank
 * padding.
 */
#include "saptext.h"

QString fromSapTerminated(const SAP_UC *text, qsizetype capacity)
{
    qsizetype length = 0;
    while (length < capacity && text[length] != 0)
        ++length;
    return QString::fromUtf16(text, length);
}

QString fromSapPadded(const SAP_UC *buffer, qsizetype length)
{
    return QString::fromUtf16(buffer, length).trimmed();
}
