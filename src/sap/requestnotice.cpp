/*
 * Turns an exception key into a sentence that names the table, user or fields involved. The keys
 * are tested in turn and the first match decides; no match gives a null text.
 */
#include "requestnotice.h"

namespace {

// Matches part of the key in any case, so a key with more text around the exception name still
// counts.
bool names(const QString &key, const char *exception)
{
    return key.contains(QLatin1String(exception), Qt::CaseInsensitive);
}

} // namespace

QString requestNotice(const QString &key, const QString &table, const QStringList &fieldNames,
                      const QString &login)
{
    if (names(key, "TABLE_NOT_AVAILABLE"))
        return QStringLiteral("SAP Extraction: the table asked for is '%1'; the SAP system has no "
                              "table of that name that the function can read.")
            .arg(table);
    if (names(key, "NOT_AUTHORIZED"))
        return QStringLiteral("SAP Extraction: the user '%1' may not read the table '%2'.")
            .arg(login, table);
    if (names(key, "FIELD_NOT_VALID")) {
        // With a single field asked for, that field must be the wrong one; with several, the key
        // does not tell which, so all are listed.
        if (fieldNames.size() == 1)
            return QStringLiteral("SAP Extraction: the table '%1' has no field '%2'.")
                .arg(table, fieldNames.first());
        return QStringLiteral("SAP Extraction: the table '%1' lacks at least one of the fields "
                              "asked for: %2.")
            .arg(table, fieldNames.join(QStringLiteral(", ")));
    }
    return QString();
}
