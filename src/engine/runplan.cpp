/*
 * Turns a run's settings into read requests; tableRequest() goes through request() too.
 */
#include "runplan.h"

#include "sap/filteroptionrows.h"

ReadRequest RunPlan::request(QStringList options, QStringList fieldNames, quint32 rowSkip,
                             quint32 rowCount) const
{
    return readRequest(function, table, std::move(options), std::move(fieldNames), rowSkip,
                       rowCount);
}

ReadRequest RunPlan::tableRequest() const
{
    // Converts the filter as it stands now, including a window planDelta() has added.
    return request(filterOptionRows(filter));
}

QString RunPlan::outputName(const SAPField &field) const
{
    return fieldTextNames ? field.fieldText : field.fieldName;
}
