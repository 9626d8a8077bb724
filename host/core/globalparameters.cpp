/*
 * Guards the variables with one read-write lock and stores null values as empty text, so a null
 * result from variable() means undefined.
 */
#include "globalparameters.h"

void GlobalParameters::setVariable(const QString &name, const QString &value)
{
    QWriteLocker lock(&variablesLock);
    variables.insert(name, value.isNull() ? QStringLiteral("") : value);
}

QString GlobalParameters::variable(const QString &name) const
{
    QReadLocker lock(&variablesLock);
    return variables.value(name);
}

QHash<QString, QString> GlobalParameters::allVariables() const
{
    QReadLocker lock(&variablesLock);
    return variables;
}

void GlobalParameters::replaceVariables(const QHash<QString, QString> &all)
{
    // One lock spans clearing and refilling, so no reader sees a half-replaced set.
    QWriteLocker lock(&variablesLock);
    variables.clear();
    for (auto it = all.begin(); it != all.end(); ++it)
        variables.insert(it.key(), it.value().isNull() ? QStringLiteral("") : it.value());
}
