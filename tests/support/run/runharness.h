// Runs a SAPReader the way the host does and keeps what it delivered and logged.
#pragma once

#include "plugin/sapreader.h"

#include <actionrunner.h>
#include <globalparameters.h>
#include <mainui.h>
#include <rowsink.h>

#include <QElapsedTimer>
#include <QList>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>

namespace extracttest {

class CollectingSink : public RowSink
{
public:
    void rowReady(int pin, const OneRow &row) override;
    QStringList names;
    QList<QStringList> rows;
    // The rows taken so far, for a thread that waits for the run to reach a row.
    std::atomic<int> delivered{0};
};

struct RunResult
{
    ActionRunner::Outcome outcome = ActionRunner::Finished;
    QStringList names;
    QList<QStringList> rows;
    QList<RecordingMainUI::Entry> log;
    qint64 elapsedMs = 0;
    bool errorFlag = false;
    bool warningFlag = false;
    int runStateAfter = 0;

    QStringList logTexts(int level = 0) const;
    bool logged(const QString &part) const;
};

// An action for the table with the demo logon, in its own global parameters.
struct TestAction
{
    explicit TestAction(const QString &table);
    GlobalParameters globals;
    std::unique_ptr<SAPReader> reader;
};

// Runs the action; `during`, if given, runs on another thread with the runner while it goes.
RunResult run(TestAction &action, const std::function<void(ActionRunner &)> &during = {});
// What a thread beside the run can wait for: the rows delivered so far and the log.
struct RunProbe
{
    const std::atomic<int> &delivered;
    const RecordingMainUI &log;
    bool logged(const QString &part) const;
};

// The same, with `during` also seeing how far the run has come.
RunResult run(TestAction &action,
              const std::function<void(ActionRunner &, const RunProbe &)> &during);

} // namespace extracttest
