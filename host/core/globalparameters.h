#pragma once

#include "orvantocore_global.h"

#include <QHash>
#include <QReadWriteLock>
#include <QString>

#include <atomic>

// The state of one graph run, shared by all its actions. runState is written and polled by
// several threads without a lock, hence atomic.
class ORVANTOCORE_EXPORT GlobalParameters
{
public:
    enum RunStates
    {
        Idle = 0,
        Running = 2,
        Stopped = 3,
        Failed = 5
    };

    std::atomic<int> runState{Idle};
    bool plainPasswords = false;

    void setVariable(const QString &name, const QString &value);
    // The variable's value; a null QString when it is not defined.
    QString variable(const QString &name) const;
    QHash<QString, QString> allVariables() const;
    void replaceVariables(const QHash<QString, QString> &all);

private:
    mutable QReadWriteLock variablesLock;
    QHash<QString, QString> variables;
};
