/*
 * Builds the requests that a connection carries out, with the dictionary read as a special case of
 * the general one. The retry settings keep their defaults, so a caller that wants others sets them
 * on the returned request.
 */
#include "readrequest.h"

#include "abapliteral.h"
#include "filteroptionrows.h"

ReadRequest readRequest(QString function, QString table, QStringList options,
                        QStringList fieldNames, quint32 rowSkip, quint32 rowCount)
{
    ReadRequest call;
    call.function = std::move(function);
    call.table = std::move(table);
    call.rowSkip = rowSkip;
    call.rowCount = rowCount;
    call.options = std::move(options);
    call.fieldNames = std::move(fieldNames);
    return call;
}

ReadRequest dictionaryRequest(QString function, const QString &table, QStringList columns,
                              const QString &condition)
{
    // Skip and count stay 0, and the finished condition is cut into rows only after the extra part
    // is joined on.
    return readRequest(std::move(function), QStringLiteral("DD03L"),
                       filterOptionRows(QStringLiteral("TABNAME = ") + abapLiteral(table) +
                                        QStringLiteral(" AND AS4LOCAL = 'A'") + condition),
                       std::move(columns));
}
