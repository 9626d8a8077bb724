#pragma once

#include <QString>

// One field of a SAP table as the table-reading function describes it.
struct SAPField
{
    QString fieldName;
    QString type;
    QString fieldText;
    qint32 length = 0;
    qint32 offset = 0;
    bool selected = true;
};
