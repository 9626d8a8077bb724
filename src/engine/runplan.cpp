#include "runplan.h"

#include "sap/filteroptionrows.h"

ReadRequest RunPlan::tableRequest() const
{
    ReadRequest request;
    request.function = function;
    request.table = table;
    request.options = filterOptionRows(filter);
    return request;
}

QString RunPlan::outputName(const SAPField &field) const
{
    return fieldTextNames ? field.fieldText : field.fieldName;
}
