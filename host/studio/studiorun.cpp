// Run control: starting a run or a preview, its progress and retries in the status bar, its
// outcome in the message bar, and stopping it.
#include "studiowindow.h"

#include "messagebar.h"
#include "ratewindow.h"
#include "rowsmodel.h"
#include "rowspool.h"
#include "runstatus.h"
#include "runworker.h"

#include <actionitem.h>
#include <graphfile.h>

#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTimer>

bool StudioWindow::isRunning() const
{
    // The worker exists from beginRun until runEnded deletes it, so a run whose thread is over but
    // whose end is not yet handled still counts as running.
    return worker != nullptr;
}

void StudioWindow::startRun()
{
    beginRun(false);
}

void StudioWindow::startPreview()
{
    beginRun(true);
}

// Returns true when the run must not start. The panel reports a problem through its dynamic
// property "inputProblem"; with no panel, or without that property, the text is empty and the run
// goes on.
bool StudioWindow::refuseInput()
{
    // the panel names what it shows framed in red; a run would read it as something else
    const QString problem =
        currentPanel ? currentPanel->property("inputProblem").toString() : QString();
    if (problem.isEmpty())
        return false;
    messages->showMessage(1, problem);
    status->showEnded(tr("Not started: %1").arg(problem.split(u'\n').value(0)));
    const QString name = currentPanel->property("inputProblemWidget").toString();
    if (QWidget *field = name.isEmpty() ? nullptr : currentPanel->findChild<QWidget *>(name)) {
        // Brings the field into view before it gets the focus. Tab widgets may be nested, so each
        // one with a page that contains the field is switched to that page.
        for (QTabWidget *tabs : currentPanel->findChildren<QTabWidget *>())
            for (int i = 0; i < tabs->count(); ++i)
                if (tabs->widget(i)->isAncestorOf(field))
                    tabs->setCurrentIndex(i);
        field->setFocus();
    }
    return true;
}

void StudioWindow::beginRun(bool preview)
{
    if (!currentAction || worker)
        return;
    // The worker runs currentAction, not the panel, so the edits shown must be in the action
    // before it starts.
    if (currentPanel)
        currentPanel->updatePropertiesFromDisplay();
    messages->hide();
    if (refuseInput())
        return;
    rowsModel->clear();
    spool.reset();
    rate->clear();
    bool ok = false;
    // A missing or non-numeric attribute leaves ok false and the default applies: 5 retries and 10
    // seconds. With nRetry "3" and sleepTime "20", runLog.begin gets 3 and 20000 milliseconds.
    int retries = actionAttribute(L"nRetry").toInt(&ok);
    if (!ok)
        retries = 5;
    qint64 waitSeconds = actionAttribute(L"sleepTime").toLongLong(&ok);
    if (!ok)
        waitSeconds = 10;
    // Must come before the worker starts: its thread may log at once, and queueLog notes each line
    // in runLog.
    runLog.begin(retries, waitSeconds * 1000);
    previewRun = preview;
    appendLog(4, preview ? tr("preview started (the first %1 rows)").arg(previewRowLimit)
                         : tr("run started"));
    // The worker keeps pointers to the action and to runLog, so both must outlive it. A full run
    // passes 0 where a preview passes its 100 rows.
    worker =
        new RunWorker(currentAction.get(), shownRowLimit, preview ? previewRowLimit : 0, &runLog);
    worker->start();
    progressTimer->start();
    showRunProgress();
    updateActions();
}

void StudioWindow::checkRunEnded()
{
    if (worker && worker->hasEnded()) {
        // Joins the thread, so that runEnded can delete the worker. This check hangs on logTimer,
        // which also runs between runs, and so needs no signal from the worker's thread.
        worker->wait();
        runEnded();
    }
}

void StudioWindow::stopRun()
{
    // Only asks the run to stop and returns at once; a later tick of checkRunEnded does the rest.
    // A second request is ignored.
    if (!worker || worker->interruptRequested())
        return;
    appendLog(4, tr("stop requested"));
    worker->interrupt();
    showRunProgress();
}

bool StudioWindow::confirmStop(const QString &question, const QString &stopText)
{
    QMessageBox box(QMessageBox::Question, tr("orvanto-studio"), question, QMessageBox::NoButton,
                    this);
    QPushButton *stop = box.addButton(stopText, QMessageBox::AcceptRole);
    box.addButton(QMessageBox::Cancel);
    box.setDefaultButton(stop);
    box.exec();
    // Closing the box or pressing Escape does not yield this button, so both count as no.
    return box.clickedButton() == stop;
}

// Blocks the window's thread until the worker is over, then finishes the run here rather than on a
// tick. The caller can thus replace or drop the action right after it returns.
void StudioWindow::stopAndWait()
{
    if (!worker)
        return;
    appendLog(4, tr("stop requested"));
    worker->interrupt();
    worker->wait();
    runEnded();
}

bool StudioWindow::stopRunFor(const QString &question, const QString &stopText)
{
    if (!isRunning())
        return true;
    if (!confirmStop(question, stopText))
        return false;
    // The run may have ended by itself while the question was open, as the timers go on during the
    // dialog; stopAndWait then finds no worker and does nothing.
    stopAndWait();
    return true;
}

QString StudioWindow::errorReason(const QString &errorText, const QString &tableName)
{
    // the reader names SAP errors as "(KEY:message)"; the message may hold parentheses itself
    static const QRegularExpression keyed(QStringLiteral("\\(([A-Z][A-Z0-9_/]+):(.*)\\)"));
    // The match is greedy up to the last closing parenthesis: "read (NOT_AUTHORIZED:no access
    // (S_TABU))" gives the key NOT_AUTHORIZED and the message "no access (S_TABU)". Only the first
    // line is searched.
    const QRegularExpressionMatch m = keyed.match(errorText.split(u'\n').value(0));
    if (m.hasMatch()) {
        const QString key = m.captured(1);
        const QString message = m.captured(2).simplified();
        // an exception of the table reader comes without a text: name the table it is about
        if ((message.isEmpty() || message == key) && !tableName.isEmpty() &&
            (key.startsWith(QLatin1String("TABLE_")) || key == QLatin1String("NOT_AUTHORIZED")))
            return key + QStringLiteral(": table ") + tableName;
        // With the table MARA, "(TABLE_NOT_ACTIVE:)" has become "TABLE_NOT_ACTIVE: table MARA"
        // above; without a table name the bare key is returned here.
        return message.isEmpty() || message == key ? key : key + QStringLiteral(": ") + message;
    }
    const QStringList lines = errorText.split(u'\n', Qt::SkipEmptyParts);
    return lines.isEmpty() ? QString() : lines.first().trimmed();
}

QString StudioWindow::runCause() const
{
    return runLog.cause();
}

QString StudioWindow::failureText() const
{
    const QString cause = runLog.cause().trimmed();
    const QString error = runLog.firstError().trimmed();
    if (error.isEmpty() || cause == error)
        return cause;
    return cause + u'\n' + error;
}

QString StudioWindow::actionAttribute(const wchar_t *name) const
{
    if (!currentAction)
        return QString();
    // Reads the value from the action's freshly written XML, so it is the current one and not the
    // file's. This writes and parses the whole action at each call, and an absent attribute gives
    // an empty string.
    const XMLNode node = XMLNode::parseString(GraphFile::actionXml(currentAction.get()));
    XMLCSTR value = node.isEmpty() ? nullptr : node.getAttribute(name);
    return value ? QString::fromWCharArray(value) : QString();
}

QString StudioWindow::runningFigures(quint64 n, qint64 ms) const
{
    const double seconds = double(ms) / 1000.0;
    const QLocale locale;
    QString figures = tr("%1 rows, %2 s")
                          .arg(locale.toString(qulonglong(n)),
                               locale.toString(seconds, 'f', seconds < 10 ? 2 : 1));
    // Very short times give no rate, which also keeps 0 out of the division. 2,500 rows in 1,250
    // ms read as 1.25 s and 2,000 rows/s; from 10 seconds on, one decimal is shown.
    if (seconds > 0.05)
        figures += tr(", %1 rows/s").arg(locale.toString(qulonglong(double(n) / seconds)));
    if (n > quint64(shownRowLimit))
        figures += tr(" (the first %1 shown)").arg(locale.toString(qlonglong(shownRowLimit)));
    return figures;
}

QString StudioWindow::endedText(quint64 n, qint64 ms) const
{
    const QString figures = runningFigures(n, ms);
    // Needs a worker, so it must be called before runEnded deletes it.
    switch (worker->outcome()) {
    case ActionRunner::Finished:
        return tr("%1: %2").arg(previewRun ? tr("Preview") : tr("Finished"), figures);
    case ActionRunner::Failed: {
        // Variables in the name are expanded first, so that the message names the actual table.
        // errorReason uses it only for errors that come without a text.
        const QString table =
            currentAction
                ? currentAction->expandString(actionAttribute(L"tableName")).trimmed().toUpper()
                : QString();
        const QString reason = errorReason(runCause(), table);
        return reason.isEmpty() ? tr("Failed: %1").arg(figures)
                                : tr("Failed: %1 (%2)").arg(reason, figures);
    }
    case ActionRunner::Interrupted:
        break;
    }
    return tr("Stopped: %1").arg(figures);
}

void StudioWindow::showRunProgress()
{
    if (!worker)
        return;
    takeRunRows();
    const quint64 n = worker->rowCount();
    const qint64 ms = worker->elapsedMs();
    // The thread is over: the final text replaces the running one. The call from runEnded relies
    // on this branch to leave the outcome in the status bar.
    if (worker->isFinished()) {
        status->showEnded(endedText(n, ms));
        return;
    }
    const QString state = worker->interruptRequested() ? tr("Stopping")
                          : previewRun                 ? tr("Preview")
                                                       : tr("Running");
    QString text = tr("%1: %2").arg(state, runningFigures(n, ms));
    const qint64 now = runLog.elapsedMs();
    // The countdown is measured on runLog's own clock, not on the worker's elapsed time. It is
    // left out once a stop is requested.
    if (const auto retry = runLog.pendingRetry(now); retry && !worker->interruptRequested())
        text += QStringLiteral(" - ") + RunLog::countdown(*retry, now);
    // read before the count: the count is then at least the rows of that moment
    const qint64 lastRow = worker->lastRowMs();
    if (lastRow >= 0)
        rate->add(lastRow, worker->rowCount());
    const qint64 total = worker->expectedRows();
    status->showRunning(text, n, total, rate->msLeft(total, ms));
}

void StudioWindow::runEnded()
{
    if (!worker)
        return;
    progressTimer->stop();
    // the run's own lines come before its outcome
    showQueuedLog();
    // Takes the last rows and shows the ended text. The queued lines and this call need the
    // worker, because appendLog raises messages only while there is one; hence both come before
    // the delete.
    showRunProgress();
    const ActionRunner::Outcome outcome = worker->outcome();
    runLog.end();
    editedGraph.columnNames = rowsModel->columnNames();
    // The spool moves to the window before the worker is deleted, so that exportRows can still
    // read it after the run.
    spool = worker->takeSpool();
    delete worker;
    worker = nullptr;
    // The graph no longer runs, however the run ended.
    globalParameters.runState = GlobalParameters::Idle;
    if (outcome == ActionRunner::Failed) {
        appendLog(1, tr("run failed"));
        const QString failure = failureText();
        messages->showMessage(1, failure.isEmpty() ? tr("The run failed; the log may tell more.")
                                                   : failure);
    } else {
        appendLog(4, outcome == ActionRunner::Interrupted
                         ? tr("run stopped")
                         : (previewRun ? tr("preview finished") : tr("run finished")));
    }
    // Comes after worker is null, so the actions are set for an idle window; listeners of
    // runFinished likewise find isRunning false and may start another run.
    updateActions();
    emit runFinished();
}
