// The window itself: its layout (remembered between sessions), the log, and closing.
#include "studiowindow.h"

#include "logpane.h"
#include "messagebar.h"
#include "ratewindow.h"
#include "rowspool.h"
#include "runstatus.h"
#include "runworker.h"
#include "studiobackend.h"
#include "studiosettings.h"
#include "variablesdialog.h"

#include <actionitem.h>
#include <orvantoplugininterface.h>

#include <QCloseEvent>
#include <QMutexLocker>
#include <QSplitter>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// The names under which the layout is stored; changing one drops what users have saved under it.
const QString geometryKey = QStringLiteral("window/geometry");
const QString splitterKey = QStringLiteral("window/splitter");
const QString rowsSplitterKey = QStringLiteral("window/rowsSplitter");

} // namespace

StudioWindow::StudioWindow(QWidget *parent)
    : QMainWindow(parent), backend(std::make_unique<StudioBackend>(this)),
      rate(std::make_unique<RateWindow>())
{
    setObjectName(QStringLiteral("StudioWindow"));
    // MainUI gets a plain pointer to an object this window owns, so the destructor has to take it
    // back.
    MainUI::setBackend(backend.get());

    panelHolder = new QWidget;
    panelHolder->setObjectName(QStringLiteral("panelHolder"));
    auto *holderLayout = new QVBoxLayout(panelHolder);
    holderLayout->setContentsMargins(0, 0, 0, 0);

    logPane = new LogPane;
    logPane->setObjectName(QStringLiteral("logPane"));

    rightSplitter = new QSplitter(Qt::Vertical);
    rightSplitter->setObjectName(QStringLiteral("rowsSplitter"));
    // The order in the splitter matters: showLog takes index 0 for the rows and index 1 for the
    // log.
    rightSplitter->addWidget(buildRowsArea());
    rightSplitter->addWidget(logPane);
    rightSplitter->setStretchFactor(0, 3);
    rightSplitter->setStretchFactor(1, 1);

    splitter = new QSplitter(Qt::Horizontal);
    splitter->setObjectName(QStringLiteral("mainSplitter"));
    splitter->addWidget(panelHolder);
    splitter->addWidget(rightSplitter);
    splitter->setStretchFactor(1, 1);
    setCentralWidget(splitter);

    status = new RunStatus;
    statusBar()->addWidget(status, 1);
    progressTimer = new QTimer(this);
    // Ticks only during a run, as beginRun starts it and runEnded stops it.
    progressTimer->setInterval(100);
    connect(progressTimer, &QTimer::timeout, this, &StudioWindow::showRunProgress);
    // the plug-in's log lines, from whatever thread they come; taken here rather than posted
    // across threads one by one
    logTimer = new QTimer(this);
    logTimer->setInterval(50);
    connect(logTimer, &QTimer::timeout, this, &StudioWindow::showQueuedLog);
    // Connected after showQueuedLog, and Qt calls slots in the order of connection: at each tick
    // the waiting lines are shown before the end of the run is looked for.
    connect(logTimer, &QTimer::timeout, this, &StudioWindow::checkRunEnded);
    logTimer->start();

    buildActions();
    // The splitters must already hold their widgets, since a saved state is applied to the
    // children present.
    restoreLayout();
    updateTitle();
    updateActions();
}

StudioWindow::~StudioWindow()
{
    // The thread uses currentAction and runLog, so it has to be over before either goes. runEnded
    // is not called: no outcome is shown and runFinished is not emitted.
    if (worker) {
        worker->interrupt();
        worker->wait();
        delete worker;
        worker = nullptr;
    }
    delete currentPanel.data();
    currentAction.reset();
    // Done before the members are destroyed, so MainUI does not keep a pointer to the deleted
    // backend.
    MainUI::setBackend(nullptr);
}

bool StudioWindow::loadPlugin(const QString &pluginPath, QString *error)
{
    // The library itself stays loaded after the loader (actions of the plug-in outlive it).
    loader = std::make_unique<PluginLoader>(pluginPath);
    if (!loader->load()) {
        *error = loader->errorString();
        return false;
    }
    plugin = loader->pluginInterface();
    // The prototype is never edited or run: it gives the type name and creates the actions of new
    // and opened graphs. A missing plug-in interface and a missing action both end in the error
    // below.
    prototype.reset(plugin ? plugin->createAction(0, 0) : nullptr);
    if (!prototype) {
        *error = QStringLiteral("the plug-in '%1' offers no action").arg(pluginPath);
        return false;
    }
    updateActions();
    return true;
}

void StudioWindow::restoreLayout()
{
    QSettings settings = studioSettings();
    // Fails when nothing is stored yet, as on the first start, and then the default size applies.
    // The splitters simply keep their own layout in that case.
    if (!restoreGeometry(settings.value(geometryKey).toByteArray()))
        resize(1200, 700);
    splitter->restoreState(settings.value(splitterKey).toByteArray());
    rightSplitter->restoreState(settings.value(rowsSplitterKey).toByteArray());
}

void StudioWindow::rememberLayout()
{
    QSettings settings = studioSettings();
    settings.setValue(geometryKey, saveGeometry());
    settings.setValue(splitterKey, splitter->saveState());
    settings.setValue(rowsSplitterKey, rightSplitter->saveState());
}

void StudioWindow::closeEvent(QCloseEvent *event)
{
    // Both questions come before anything is stopped, so cancelling either one leaves the window
    // open and the run going.
    if (isRunning() &&
        !confirmStop(tr("The action is running. Stop the run and quit?"), tr("Stop and quit"))) {
        event->ignore();
        return;
    }
    if (!keepChanges()) {
        event->ignore();
        return;
    }
    // Does nothing if the run ended while the questions were open.
    stopAndWait();
    rememberLayout();
    event->accept();
}

void StudioWindow::editVariables()
{
    VariablesDialog dialog(globalParameters.allVariables(), this);
    if (dialog.exec() == QDialog::Accepted)
        globalParameters.replaceVariables(dialog.variables());
}

void StudioWindow::showLog()
{
    QList<int> sizes = rightSplitter->sizes();
    // Makes room when the log is collapsed or under 80 pixels high: sizes 600 and 30 become 420
    // and 210, a third for the log. The second size is the remainder, so rounding loses no pixel.
    if (sizes.size() == 2 && sizes.at(1) < 80) {
        const int all = sizes.at(0) + sizes.at(1);
        rightSplitter->setSizes({all * 2 / 3, all - all * 2 / 3});
    }
    const QString error = runCause();
    if (!error.isEmpty())
        logPane->showLine(error.split(u'\n', Qt::SkipEmptyParts).value(0));
    logPane->setFocus();
}

void StudioWindow::queueLog(int level, const QString &text)
{
    // Noted at once on the calling thread, outside queueMutex, so the run's log has the line even
    // before the window shows it.
    runLog.note(level, text);
    QMutexLocker lock(&queueMutex);
    queuedLog.append({level, text});
}

void StudioWindow::showQueuedLog()
{
    QList<QPair<int, QString>> lines;
    {
        QMutexLocker lock(&queueMutex);
        // The lock covers only the swap. QMutex is not recursive, so a line logged on this thread
        // while appendLog works would deadlock if the lock were still held.
        lines.swap(queuedLog);
    }
    for (const auto &line : std::as_const(lines))
        appendLog(line.first, line.second);
}

void StudioWindow::appendLog(int level, const QString &text)
{
    // The message bar is touched only during a run. A level 1 line replaces a level 2 message but
    // not an earlier level 1 one; a level 2 line shows only while the bar is hidden.
    if (worker) {
        // the first error at once, with its cause; till then a SAP error that the run retries
        const bool errorShown = messages->isVisible() && messages->level() == 1;
        if (level == 1 && !errorShown)
            messages->showMessage(1, failureText());
        else if (level == 2 && !messages->isVisible() && RunLog::namesSapError(text))
            messages->showMessage(2, runCause());
    }
    logPane->appendEntry(level, text);
}

QString StudioWindow::logText() const
{
    return logPane->toPlainText();
}

QString StudioWindow::progressText() const
{
    return status->text();
}
