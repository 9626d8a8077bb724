#include "studiowindow.h"

#include "panelwidth.h"
#include "rowsmodel.h"
#include "runworker.h"
#include "studiobackend.h"

#include <actionitem.h>
#include <graphfile.h>
#include <orvantoplugininterface.h>
#include <updateclasswidget.h>

#include <QAction>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QSplitter>
#include <QStatusBar>
#include <QTableView>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

StudioWindow::StudioWindow(QWidget *parent)
    : QMainWindow(parent), backend(std::make_unique<StudioBackend>(this))
{
    setObjectName(QStringLiteral("StudioWindow"));
    MainUI::setBackend(backend.get());

    panelHolder = new QWidget;
    panelHolder->setObjectName(QStringLiteral("panelHolder"));
    auto *holderLayout = new QVBoxLayout(panelHolder);
    holderLayout->setContentsMargins(0, 0, 0, 0);

    rowsModel = new RowsModel(this);
    rowsView = new QTableView;
    rowsView->setObjectName(QStringLiteral("rowsView"));
    rowsView->setModel(rowsModel);
    rowsView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    rowsView->verticalHeader()->setDefaultSectionSize(rowsView->fontMetrics().height() + 6);

    logPane = new QPlainTextEdit;
    logPane->setObjectName(QStringLiteral("logPane"));
    logPane->setReadOnly(true);
    logPane->setMaximumBlockCount(10000);

    auto *right = new QSplitter(Qt::Vertical);
    right->addWidget(rowsView);
    right->addWidget(logPane);
    right->setStretchFactor(0, 3);
    right->setStretchFactor(1, 1);

    splitter = new QSplitter(Qt::Horizontal);
    splitter->addWidget(panelHolder);
    splitter->addWidget(right);
    splitter->setStretchFactor(1, 1);
    setCentralWidget(splitter);

    progress = new QLabel;
    progress->setObjectName(QStringLiteral("progress"));
    statusBar()->addWidget(progress, 1);
    progressTimer = new QTimer(this);
    progressTimer->setInterval(100);
    connect(progressTimer, &QTimer::timeout, this, &StudioWindow::showRunProgress);

    buildActions();
    resize(1200, 700);
    updateTitle();
    updateActions();
}

StudioWindow::~StudioWindow()
{
    if (worker) {
        worker->interrupt();
        worker->wait();
        delete worker;
        worker = nullptr;
    }
    delete currentPanel.data();
    currentAction.reset();
    MainUI::setBackend(nullptr);
}

void StudioWindow::buildActions()
{
    auto make = [this](const char *name, const QString &text, const QKeySequence &keys) {
        auto *a = new QAction(text, this);
        a->setObjectName(QLatin1String(name));
        a->setShortcut(keys);
        return a;
    };
    actionNew = make("actionNew", tr("&New"), QKeySequence::New);
    actionOpen = make("actionOpen", tr("&Open..."), QKeySequence::Open);
    actionSave = make("actionSave", tr("&Save"), QKeySequence::Save);
    actionSaveAs = make("actionSaveAs", tr("Save &As..."), QKeySequence::SaveAs);
    auto *actionQuit = make("actionQuit", tr("&Quit"), QKeySequence::Quit);
    actionRun = make("actionRun", tr("&Run"), QKeySequence(Qt::Key_F5));
    actionStop = make("actionStop", tr("S&top"), QKeySequence(Qt::SHIFT | Qt::Key_F5));

    connect(actionNew, &QAction::triggered, this, [this] { newGraph(); });
    connect(actionOpen, &QAction::triggered, this, &StudioWindow::openFromDialog);
    connect(actionSave, &QAction::triggered, this, [this] { saveFromDialog(false); });
    connect(actionSaveAs, &QAction::triggered, this, [this] { saveFromDialog(true); });
    connect(actionQuit, &QAction::triggered, this, &QWidget::close);
    connect(actionRun, &QAction::triggered, this, &StudioWindow::startRun);
    connect(actionStop, &QAction::triggered, this, &StudioWindow::stopRun);

    QMenu *file = menuBar()->addMenu(tr("&File"));
    file->addActions({actionNew, actionOpen, actionSave, actionSaveAs});
    file->addSeparator();
    file->addAction(actionQuit);
    QMenu *run = menuBar()->addMenu(tr("&Run"));
    run->addActions({actionRun, actionStop});

    QToolBar *bar = addToolBar(tr("Main"));
    bar->setObjectName(QStringLiteral("mainToolBar"));
    bar->setMovable(false);
    bar->addActions({actionOpen, actionSave});
    bar->addSeparator();
    bar->addActions({actionRun, actionStop});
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
    prototype.reset(plugin ? plugin->createAction(0, 0) : nullptr);
    if (!prototype) {
        *error = QStringLiteral("the plug-in '%1' offers no action").arg(pluginPath);
        return false;
    }
    return true;
}

bool StudioWindow::refuseWhileRunning(const QString &what)
{
    if (!isRunning())
        return false;
    QMessageBox::information(this, what,
                             tr("The action is running. Stop the run or wait for its end first."));
    return true;
}

bool StudioWindow::keepChanges()
{
    if (!isWindowModified() || !currentAction)
        return true;
    const auto answer = QMessageBox::question(
        this, tr("orvanto-studio"), tr("The graph has unsaved changes. Save them?"),
        QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, QMessageBox::Save);
    if (answer == QMessageBox::Save) {
        saveFromDialog(false);
        return !isWindowModified();
    }
    // a box closed without an answer keeps the graph as well
    return answer == QMessageBox::Discard;
}

bool StudioWindow::newGraph()
{
    if (!prototype || refuseWhileRunning(tr("New graph")) || !keepChanges())
        return false;
    setAction(prototype->createFromXML(XMLNode::emptyNode(), &globalParameters), QString());
    return true;
}

bool StudioWindow::openGraph(const QString &file)
{
    if (!prototype || refuseWhileRunning(tr("Open graph")) || !keepChanges())
        return false;
    QString error;
    const XMLNode node =
        GraphFile::loadActionNode(file, QString::fromLatin1(prototype->getTypeName()), &error);
    if (node.isEmpty()) {
        appendLog(1, error);
        QMessageBox::warning(this, tr("Open graph"), error);
        return false;
    }
    setAction(prototype->createFromXML(node, &globalParameters),
              QFileInfo(file).absoluteFilePath());
    appendLog(4, tr("opened %1").arg(path));
    return true;
}

void StudioWindow::setAction(ActionItem *action, const QString &file)
{
    // The panel writes into its action: it goes first.
    delete currentPanel.data();
    currentAction.reset(action);
    path = file;
    rowsModel->clear();
    editedGraph.columnNames.clear();
    progress->clear();
    currentPanel = currentAction ? currentAction->createPropertiesWidget(panelHolder) : nullptr;
    if (currentPanel) {
        panelHolder->layout()->addWidget(currentPanel);
        panelHolder->setMinimumWidth(fittingPanelWidth(currentPanel));
    }
    setWindowModified(false);
    updateTitle();
    updateActions();
}

bool StudioWindow::saveGraph(const QString &file)
{
    if (!currentAction)
        return false;
    if (currentPanel)
        currentPanel->updatePropertiesFromDisplay();
    QString error;
    if (!GraphFile::saveAction(file, currentAction.get(), &error)) {
        appendLog(1, error);
        QMessageBox::warning(this, tr("Save graph"), error);
        return false;
    }
    path = QFileInfo(file).absoluteFilePath();
    setWindowModified(false);
    updateTitle();
    appendLog(4, tr("saved %1").arg(path));
    return true;
}

void StudioWindow::commitPanelEdits()
{
    if (!currentAction)
        return;
    if (currentPanel)
        currentPanel->updatePropertiesFromDisplay();
    setWindowModified(true);
}

void StudioWindow::openFromDialog()
{
    const QString file =
        QFileDialog::getOpenFileName(this, tr("Open graph"), QFileInfo(path).absolutePath(),
                                     tr("Graphs (*.xml);;All files (*)"));
    if (!file.isEmpty())
        openGraph(file);
}

void StudioWindow::saveFromDialog(bool askName)
{
    QString file = path;
    if (askName || file.isEmpty())
        file = QFileDialog::getSaveFileName(this, tr("Save graph"), path,
                                            tr("Graphs (*.xml);;All files (*)"));
    if (!file.isEmpty())
        saveGraph(file);
}

bool StudioWindow::isRunning() const
{
    return worker != nullptr;
}

void StudioWindow::startRun()
{
    if (!currentAction || worker)
        return;
    if (currentPanel)
        currentPanel->updatePropertiesFromDisplay();
    rowsModel->clear();
    appendLog(4, tr("run started"));
    worker = new RunWorker(currentAction.get(), shownRowLimit);
    connect(worker, &QThread::finished, this, &StudioWindow::runEnded);
    worker->start();
    progressTimer->start();
    showRunProgress();
    updateActions();
}

void StudioWindow::stopRun()
{
    if (!worker || worker->interruptRequested())
        return;
    appendLog(4, tr("stop requested"));
    worker->interrupt();
    showRunProgress();
}

void StudioWindow::showRunProgress()
{
    if (!worker)
        return;
    QStringList names;
    const QList<QStringList> more = worker->takeRows(&names);
    const bool first = rowsModel->rowCount() == 0 && !more.isEmpty();
    if (!names.isEmpty())
        rowsModel->setColumnNames(names);
    rowsModel->appendRows(more);
    if (first) {
        // fit the columns to their names and the first rows, once: later rows do not jump
        rowsView->resizeColumnsToContents();
        for (int c = 0; c < rowsModel->columnCount(); ++c)
            rowsView->setColumnWidth(c, qMin(rowsView->columnWidth(c), 400));
    }

    const quint64 n = worker->rowCount();
    const double seconds = double(worker->elapsedMs()) / 1000.0;
    const QLocale locale;
    QString state;
    if (worker->isFinished()) {
        switch (worker->outcome()) {
        case ActionRunner::Finished:
            state = tr("Finished");
            break;
        case ActionRunner::Failed:
            state = tr("Failed");
            break;
        case ActionRunner::Interrupted:
            state = tr("Stopped");
            break;
        }
    } else {
        state = worker->interruptRequested() ? tr("Stopping") : tr("Running");
    }
    QString text = tr("%1: %2 rows, %3 s")
                       .arg(state, locale.toString(qulonglong(n)),
                            locale.toString(seconds, 'f', seconds < 10 ? 2 : 1));
    if (seconds > 0.05)
        text += tr(", %1 rows/s").arg(locale.toString(qulonglong(double(n) / seconds)));
    if (!worker->isFinished()) {
        const float done = currentAction ? currentAction->getProgress() : -1.0f;
        if (done >= 0.0f)
            text += tr(", %1 %").arg(locale.toString(double(done), 'f', 0));
    }
    if (n > quint64(shownRowLimit))
        text += tr(" (the first %1 shown)").arg(locale.toString(qlonglong(shownRowLimit)));
    progress->setText(text);
}

void StudioWindow::runEnded()
{
    progressTimer->stop();
    showRunProgress();
    const ActionRunner::Outcome outcome = worker->outcome();
    editedGraph.columnNames = rowsModel->columnNames();
    delete worker;
    worker = nullptr;
    // The graph no longer runs, however the run ended.
    globalParameters.runState = GlobalParameters::Idle;
    appendLog(
        outcome == ActionRunner::Failed ? 1 : 4,
        outcome == ActionRunner::Failed
            ? tr("run failed")
            : (outcome == ActionRunner::Interrupted ? tr("run stopped") : tr("run finished")));
    updateActions();
    emit runFinished();
}

void StudioWindow::appendLog(int level, const QString &text)
{
    logPane->appendPlainText(StderrMainUI::prefixFor(level) + text);
}

QString StudioWindow::logText() const
{
    return logPane->toPlainText();
}

QString StudioWindow::progressText() const
{
    return progress->text();
}

void StudioWindow::updateTitle()
{
    const QString name = path.isEmpty() ? tr("untitled") : QFileInfo(path).fileName();
    setWindowTitle(tr("%1[*] - orvanto-studio").arg(name));
}

void StudioWindow::updateActions()
{
    const bool running = worker != nullptr;
    const bool has = currentAction != nullptr;
    actionNew->setEnabled(prototype && !running);
    actionOpen->setEnabled(prototype && !running);
    actionSave->setEnabled(has);
    actionSaveAs->setEnabled(has);
    actionRun->setEnabled(has && !running);
    actionStop->setEnabled(running);
}

void StudioWindow::closeEvent(QCloseEvent *event)
{
    if (!keepChanges()) {
        event->ignore();
        return;
    }
    if (worker) {
        worker->interrupt();
        worker->wait();
        runEnded();
    }
    event->accept();
}
