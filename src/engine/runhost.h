#pragma once

#include "runplan.h"
#include "sap/connectionowner.h"
#include "sap/sapfield.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QVector>

#include <optional>

class OneRow;
class SapConnection;

// What a run needs of the action that owns it, beside what its connections need. The engine
// reaches the action, the host and the log through this alone. Called on the producer's
// thread unless a line says otherwise.
class RunHost : public ConnectionOwner
{
public:
    // The settings of this run, expanded now; taken once, at its start.
    virtual RunPlan runPlan() const = 0;
    // The connection the panel describes and counts over, and the first one of every run.
    virtual SapConnection &primaryConnection() = 0;
    // The table's field descriptions, as the last describe left them (the panel's too).
    virtual QVector<SAPField> &describedFields() = 0;

    // The row of output pin 0 (the same one for the whole run), and the word that it is ready.
    virtual OneRow *outputRow() = 0;
    virtual void outputRowReady() = 0;
    // The first column of the next row of input pin 0, a copy of its own; nothing at the end.
    virtual std::optional<QString> nextInputText() = 0;

    // The host still runs the graph; from any thread.
    virtual bool hostRunning() const = 0;
    // From any thread.
    virtual void log(int level, const QString &text) = 0;
    // Fails the run whose cause was logged already; from any thread.
    virtual void failRun() = 0;
    // The rows the run expects to deliver, for the progress display; -1 while unknown.
    virtual void setExpectedRows(qint64 rows) = 0;
    // stopSignal() is the stop that runIsGoing() looks at: cleared when a run starts, set by a
    // stop, a failure, or the run as it ends its readers.
    // With RunPlan::wantKeys, after the last row: the key fields' names once, then each key.
    virtual void keysBegin(const QStringList &fieldNames) = 0;
    virtual void keyReady(const QStringList &values) = 0;
    // The client's clock, in UTC.
    virtual QDateTime utcNow() const = 0;
    // A run that reads changed rows only fixed its window: the mark to keep after it.
    virtual void windowFixed(const QJsonObject &mark) = 0;

protected:
    ~RunHost() = default;
};
