/*
 * Drives one action through a run: initRun, then the producer over and over, then close. The loop
 * ends when the producer reports the end, the row limit is met, or the run is stopped or fails.
 * interrupt() stops it through stopRequested, the run state and the action's own stop().
 */
#include "actionrunner.h"

#include "actionitem.h"
#include "globalparameters.h"
#include "rowsink.h"

ActionRunner::ActionRunner(ActionItem *action, RowSink *sink) : action(action), sink(sink) {}

ActionRunner::Outcome ActionRunner::run()
{
    GlobalParameters *gp = action->globalParams;
    action->errorFlag = false;
    action->warningFlag = false;
    action->setRowSink(sink);
    if (gp && !stopRequested)
        gp->runState = GlobalParameters::Running;
    action->setWarnUndefinedVariables(true);
    action->initRun();
    // The action's counter is not reset between runs, so the row limit is measured from here.
    const quint64 firstRow = action->rowsMadeReady();
    bool limitReached = false;
    bool exhausted = false;
    while (!stopRequested && (!gp || gp->runState == GlobalParameters::Running)) {
        ActionItem::RowProducer producer = action->rowProducer;
        if (!producer || producer(action)) {
            exhausted = producer != nullptr;
            break;
        }
        if (rowLimit && action->rowsMadeReady() - firstRow >= rowLimit) {
            // the action's threads may still be reading ahead
            limitReached = true;
            action->stop();
            break;
        }
    }
    if (sink) {
        // The stop that ends a run at its row limit is no stop of the user's.
        const bool going = !stopRequested && (!gp || gp->runState == GlobalParameters::Running);
        // Rows count as complete only without an error, and if the limit was met or the source ran
        // out while nobody had stopped the run.
        sink->rowsEnded(!action->errorFlag && (limitReached || (exhausted && going)));
    }
    action->close();
    action->setWarnUndefinedVariables(false);
    action->setRowSink(nullptr);
    const bool failed = action->errorFlag || (gp && gp->runState == GlobalParameters::Failed);
    // A user's stop or a failure stays visible in the run state; only a normal end returns it to
    // Idle.
    if (gp && (gp->runState == GlobalParameters::Running ||
               (limitReached && gp->runState == GlobalParameters::Stopped)))
        gp->runState = GlobalParameters::Idle;
    if (failed)
        return Failed;
    return stopRequested ? Interrupted : Finished;
}

void ActionRunner::interrupt()
{
    stopRequested = true;
    if (action->globalParams && action->globalParams->runState == GlobalParameters::Running)
        action->globalParams->runState = GlobalParameters::Stopped;
    action->stop();
}
