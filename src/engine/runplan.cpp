#include "runplan.h"

#include "sap/filteroptionrows.h"

ReadRequest RunPlan::request(QStringList options, QStringList fieldNames, quint32 rowSkip,
                             quint32 rowCount) const
{
    ReadRequest call;
    call.function = function;
    call.table = table;
    call.rowSkip = rowSkip;
    call.rowCount = rowCount;
    call.options = std::move(options);
    call.fieldNames = std::move(fieldNames);
    return call;
}

ReadRequest RunPlan::tableRequest() const
{
    return request(filterOptionRows(filter));
}

QString RunPlan::outputName(const SAPField &field) const
{
    return fieldTextNames ? field.fieldText : field.fieldName;
}
