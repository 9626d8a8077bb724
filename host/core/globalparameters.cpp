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
