#include "studiowindow.h"

#include "logpane.h"
#include "messagebar.h"
#include "panelwidth.h"
#include "rowsmodel.h"
#include "runstatus.h"
#include "runworker.h"
#include "studiobackend.h"
#include "variablesdialog.h"

#include <ui/table/myqheaderhorizontalview.h>
#include <ui/table/mytable.h>

#include <actionitem.h>
#include <csvwriter.h>
#include <graphfile.h>
#include <onerow.h>
#include <orvantoplugininterface.h>
#include <updateclasswidget.h>

#include <QAction>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QLocale>
#include <QMenuBar>
#include <QMessageBox>
#include <QMutexLocker>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QSplitter>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

#include <cstdio>

namespace {

QSettings studioSettings()
{
    return QSettings(QStringLiteral("Orvanto"), QStringLiteral("orvanto-studio"));
}

const QString recentKey = QStringLiteral("recentFiles");

} // namespace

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
    rowsView = new MyTable;
    rowsView->setObjectName(QStringLiteral("rowsView"));
    // the family's header, with its clicks running the table's sort cycle; a click sorts and
    // no longer selects the column
    auto *header = new MyQHeaderHorizontalView(rowsView, rowsView);
    rowsView->setHorizontalHeader(header);
    QObject::disconnect(header, SIGNAL(sectionPressed(int)), rowsView, SLOT(selectColumn(int)));
    QObject::disconnect(header, SIGNAL(sectionEntered(int)), rowsView, SLOT(_q_selectColumn(int)));
    connect(header, &QHeaderView::sectionClicked, rowsView, &MyTable::columnClicked);
    header->setSectionsClickable(true);
    header->setHighlightSections(false);
    rowsView->setModel(rowsModel);
    rowsView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    rowsView->verticalHeader()->setDefaultSectionSize(rowsView->fontMetrics().height() + 6);

    messages = new MessageBar;
    connect(messages, &MessageBar::logRequested, this, &StudioWindow::showLog);
    auto *rowsArea = new QWidget;
    auto *rowsLayout = new QVBoxLayout(rowsArea);
    rowsLayout->setContentsMargins(0, 0, 0, 0);
    rowsLayout->setSpacing(4);
    rowsLayout->addWidget(messages);
    rowsLayout->addWidget(rowsView, 1);

    logPane = new LogPane;
    logPane->setObjectName(QStringLiteral("logPane"));

    rightSplitter = new QSplitter(Qt::Vertical);
    rightSplitter->addWidget(rowsArea);
    rightSplitter->addWidget(logPane);
    rightSplitter->setStretchFactor(0, 3);
    rightSplitter->setStretchFactor(1, 1);

    splitter = new QSplitter(Qt::Horizontal);
    splitter->addWidget(panelHolder);
    splitter->addWidget(rightSplitter);
    splitter->setStretchFactor(1, 1);
    setCentralWidget(splitter);

    status = new RunStatus;
    statusBar()->addWidget(status, 1);
    progressTimer = new QTimer(this);
    progressTimer->setInterval(100);
    connect(progressTimer, &QTimer::timeout, this, &StudioWindow::showRunProgress);
    // the plug-in's log lines, from whatever thread they come; taken here rather than posted
    // across threads one by one
    logTimer = new QTimer(this);
    logTimer->setInterval(50);
    connect(logTimer, &QTimer::timeout, this, &StudioWindow::showQueuedLog);
    connect(logTimer, &QTimer::timeout, this, &StudioWindow::checkRunEnded);
    logTimer->start();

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
    actionExport = make("actionExport", tr("&Export rows..."), QKeySequence());
    auto *actionQuit = make("actionQuit", tr("&Quit"), QKeySequence::Quit);
    auto *actionCopy = make("actionCopyWithTitles", tr("Copy with &titles"),
                            QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C));
    actionRun = make("actionRun", tr("&Run"), QKeySequence(Qt::Key_F5));
    actionPreview = make("actionPreview", tr("&Preview"), QKeySequence(Qt::Key_F6));
    actionPreview->setToolTip(tr("Runs the action for its first %1 rows").arg(previewRowLimit));
    actionStop = make("actionStop", tr("S&top"), QKeySequence(Qt::SHIFT | Qt::Key_F5));
    auto *actionVariables = make("actionVariables", tr("&Variables..."), QKeySequence());

    connect(actionNew, &QAction::triggered, this, [this] { newGraph(); });
    connect(actionOpen, &QAction::triggered, this, &StudioWindow::openFromDialog);
    connect(actionSave, &QAction::triggered, this, [this] { saveFromDialog(false); });
    connect(actionSaveAs, &QAction::triggered, this, [this] { saveFromDialog(true); });
    connect(actionExport, &QAction::triggered, this, &StudioWindow::exportFromDialog);
    connect(actionQuit, &QAction::triggered, this, &QWidget::close);
    connect(actionCopy, &QAction::triggered, this, [this] { rowsView->copySelection(true); });
    connect(actionRun, &QAction::triggered, this, &StudioWindow::startRun);
    connect(actionPreview, &QAction::triggered, this, &StudioWindow::startPreview);
    connect(actionStop, &QAction::triggered, this, &StudioWindow::stopRun);
    connect(actionVariables, &QAction::triggered, this, &StudioWindow::editVariables);

    QMenu *file = menuBar()->addMenu(tr("&File"));
    file->addActions({actionNew, actionOpen});
    recentMenu = file->addMenu(tr("Open &Recent"));
    recentMenu->setObjectName(QStringLiteral("menuRecent"));
    file->addActions({actionSave, actionSaveAs});
    file->addSeparator();
    file->addAction(actionExport);
    file->addSeparator();
    file->addAction(actionQuit);
    QMenu *edit = menuBar()->addMenu(tr("&Edit"));
    edit->addAction(actionCopy);
    QMenu *run = menuBar()->addMenu(tr("&Run"));
    run->addActions({actionRun, actionPreview, actionStop});
    run->addSeparator();
    run->addAction(actionVariables);

    QToolBar *bar = addToolBar(tr("Main"));
    bar->setObjectName(QStringLiteral("mainToolBar"));
    bar->setMovable(false);
    bar->addActions({actionOpen, actionSave});
    bar->addSeparator();
    bar->addActions({actionRun, actionPreview, actionStop});
    rebuildRecentMenu();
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
    updateActions();
    return true;
}

bool StudioWindow::confirmStop(const QString &question, const QString &stopText)
{
    QMessageBox box(QMessageBox::Question, tr("orvanto-studio"), question, QMessageBox::NoButton,
                    this);
    QPushButton *stop = box.addButton(stopText, QMessageBox::AcceptRole);
    box.addButton(QMessageBox::Cancel);
    box.setDefaultButton(stop);
    box.exec();
    return box.clickedButton() == stop;
}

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
    stopAndWait();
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
    if (!prototype)
        return false;
    if (!stopRunFor(tr("The action is running. Stop the run and start a new graph?"),
                    tr("Stop and start new")) ||
        !keepChanges())
        return false;
    setAction(prototype->createFromXML(XMLNode::emptyNode(), &globalParameters), QString());
    return true;
}

bool StudioWindow::openGraph(const QString &file)
{
    if (!prototype)
        return false;
    if (!stopRunFor(tr("The action is running. Stop the run and open another graph?"),
                    tr("Stop and open")) ||
        !keepChanges())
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
    rememberRecent(path);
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
    status->clear();
    messages->hide();
    currentPanel = currentAction ? currentAction->createPropertiesWidget(panelHolder) : nullptr;
    if (currentPanel) {
        panelHolder->layout()->addWidget(currentPanel);
        panelHolder->setMinimumWidth(fittingPanelWidth(currentPanel));
    }
    setWindowModified(false);
    updateTitle();
    updateActions();
}

QString StudioWindow::withGraphSuffix(const QString &file)
{
    if (file.isEmpty() || !QFileInfo(file).suffix().isEmpty())
        return file;
    return file + QStringLiteral(".xml");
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
    rememberRecent(path);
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
        file = withGraphSuffix(QFileDialog::getSaveFileName(this, tr("Save graph"), path,
                                                            tr("Graphs (*.xml);;All files (*)")));
    if (!file.isEmpty())
        saveGraph(file);
}

QStringList StudioWindow::recentFiles() const
{
    return studioSettings().value(recentKey).toStringList();
}

void StudioWindow::rememberRecent(const QString &file)
{
    QStringList files = recentFiles();
    files.removeAll(file);
    files.prepend(file);
    while (files.size() > recentFileLimit)
        files.removeLast();
    studioSettings().setValue(recentKey, files);
    rebuildRecentMenu();
}

void StudioWindow::rebuildRecentMenu()
{
    recentMenu->clear();
    const QStringList files = recentFiles();
    for (qsizetype i = 0; i < files.size(); ++i) {
        const QString file = files.at(i);
        QAction *a = recentMenu->addAction(
            tr("&%1 %2").arg(i + 1).arg(QDir::toNativeSeparators(file)), this, [this, file] {
                if (!QFileInfo::exists(file)) {
                    QStringList left = recentFiles();
                    left.removeAll(file);
                    studioSettings().setValue(recentKey, left);
                    rebuildRecentMenu();
                    QMessageBox::warning(
                        this, tr("Open graph"),
                        tr("The file %1 no longer exists.").arg(QDir::toNativeSeparators(file)));
                    return;
                }
                openGraph(file);
            });
        a->setObjectName(QStringLiteral("actionRecent%1").arg(i + 1));
    }
    recentMenu->setEnabled(!files.isEmpty());
}

bool StudioWindow::isRunning() const
{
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

void StudioWindow::beginRun(bool preview)
{
    if (!currentAction || worker)
        return;
    if (currentPanel)
        currentPanel->updatePropertiesFromDisplay();
    rowsModel->clear();
    messages->hide();
    {
        QMutexLocker lock(&runErrorMutex);
        firstRunError.clear();
        collectingRunErrors = true;
    }
    previewRun = preview;
    appendLog(4, preview ? tr("preview started (the first %1 rows)").arg(previewRowLimit)
                         : tr("run started"));
    worker = new RunWorker(currentAction.get(), shownRowLimit, preview ? previewRowLimit : 0);
    worker->start();
    progressTimer->start();
    showRunProgress();
    updateActions();
}

void StudioWindow::checkRunEnded()
{
    if (worker && worker->hasEnded()) {
        worker->wait();
        runEnded();
    }
}

void StudioWindow::stopRun()
{
    if (!worker || worker->interruptRequested())
        return;
    appendLog(4, tr("stop requested"));
    worker->interrupt();
    showRunProgress();
}

QString StudioWindow::errorReason(const QString &errorText, const QString &tableName)
{
    // the reader names SAP errors as "(KEY:message)"; the message may hold parentheses itself
    static const QRegularExpression keyed(QStringLiteral("\\(([A-Z][A-Z0-9_/]+):(.*)\\)"));
    const QRegularExpressionMatch m = keyed.match(errorText.split(u'\n').value(0));
    if (m.hasMatch()) {
        const QString key = m.captured(1);
        const QString message = m.captured(2).simplified();
        // an exception of the table reader comes without a text: name the table it is about
        if ((message.isEmpty() || message == key) && !tableName.isEmpty() &&
            (key.startsWith(QLatin1String("TABLE_")) || key == QLatin1String("NOT_AUTHORIZED")))
            return key + QStringLiteral(": table ") + tableName;
        return message.isEmpty() || message == key ? key : key + QStringLiteral(": ") + message;
    }
    const QStringList lines = errorText.split(u'\n', Qt::SkipEmptyParts);
    return lines.isEmpty() ? QString() : lines.first().trimmed();
}

QString StudioWindow::actionTableName() const
{
    if (!currentAction)
        return QString();
    const XMLNode node = XMLNode::parseString(GraphFile::actionXml(currentAction.get()));
    XMLCSTR table = node.isEmpty() ? nullptr : node.getAttribute(L"tableName");
    return table ? currentAction->expandString(QString::fromWCharArray(table)).trimmed().toUpper()
                 : QString();
}

void StudioWindow::showRunProgress()
{
    if (!worker)
        return;
    QStringList names;
    QStringList types;
    const QList<QStringList> more = worker->takeRows(&names, &types);
    const bool first = rowsModel->rowCount() == 0 && !more.isEmpty();
    if (!names.isEmpty()) {
        rowsModel->setColumnNames(names);
        rowsModel->setColumnTypes(types);
    }
    rowsModel->appendRows(more);
    if (first) {
        // fit the columns to their names and the first rows, once: later rows do not jump
        rowsView->resizeColumnsToContents();
        for (int c = 0; c < rowsModel->columnCount(); ++c)
            rowsView->setColumnWidth(c, qMin(rowsView->columnWidth(c), 400));
    }

    const quint64 n = worker->rowCount();
    const qint64 ms = worker->elapsedMs();
    const double seconds = double(ms) / 1000.0;
    const QLocale locale;
    QString figures = tr("%1 rows, %2 s")
                          .arg(locale.toString(qulonglong(n)),
                               locale.toString(seconds, 'f', seconds < 10 ? 2 : 1));
    if (seconds > 0.05)
        figures += tr(", %1 rows/s").arg(locale.toString(qulonglong(double(n) / seconds)));
    if (n > quint64(shownRowLimit))
        figures += tr(" (the first %1 shown)").arg(locale.toString(qlonglong(shownRowLimit)));

    if (!worker->isFinished()) {
        const QString state = worker->interruptRequested() ? tr("Stopping")
                              : previewRun                 ? tr("Preview")
                                                           : tr("Running");
        status->showRunning(tr("%1: %2").arg(state, figures), n, worker->expectedRows(), ms);
        return;
    }
    QString text;
    switch (worker->outcome()) {
    case ActionRunner::Finished:
        text = tr("%1: %2").arg(previewRun ? tr("Preview") : tr("Finished"), figures);
        break;
    case ActionRunner::Failed: {
        const QString reason = errorReason(runError(), actionTableName());
        text = reason.isEmpty() ? tr("Failed: %1").arg(figures)
                                : tr("Failed: %1 (%2)").arg(reason, figures);
        break;
    }
    case ActionRunner::Interrupted:
        text = tr("Stopped: %1").arg(figures);
        break;
    }
    status->showEnded(text);
}

void StudioWindow::runEnded()
{
    if (!worker)
        return;
    progressTimer->stop();
    // the run's own lines come before its outcome
    showQueuedLog();
    showRunProgress();
    const ActionRunner::Outcome outcome = worker->outcome();
    {
        QMutexLocker lock(&runErrorMutex);
        collectingRunErrors = false;
    }
    editedGraph.columnNames = rowsModel->columnNames();
    delete worker;
    worker = nullptr;
    // The graph no longer runs, however the run ended.
    globalParameters.runState = GlobalParameters::Idle;
    if (outcome == ActionRunner::Failed) {
        appendLog(1, tr("run failed"));
        const QString error = runError();
        messages->showMessage(1, error.isEmpty() ? tr("The run failed; the log may tell more.")
                                                 : error.trimmed());
    } else {
        appendLog(4, outcome == ActionRunner::Interrupted
                         ? tr("run stopped")
                         : (previewRun ? tr("preview finished") : tr("run finished")));
    }
    updateActions();
    emit runFinished();
}

bool StudioWindow::exportRows(const QString &file, QString *error)
{
    const QString partial = file + QStringLiteral(".part");
    std::FILE *out = std::fopen(QFile::encodeName(partial).constData(), "wb");
    if (!out) {
        *error = tr("cannot write '%1'").arg(file);
        return false;
    }
    // the writer and the null text of orvanto-run, so that both give the same file
    CsvWriter csv(out, QString());
    OneRow row;
    const QStringList names = rowsModel->columnNames();
    for (int r = 0; r < rowsModel->rowCount(); ++r) {
        row.setValues(rowsModel->rowValues(r));
        for (qsizetype c = 0; c < names.size(); ++c)
            row.setColName(int(c), names.at(c));
        csv.rowReady(0, row);
    }
    csv.finish(names);
    const bool closed = std::fclose(out) == 0;
    if (csv.failed() || !closed) {
        QFile::remove(partial);
        *error = tr("writing '%1' failed").arg(file);
        return false;
    }
    QFile::remove(file);
    if (!QFile::rename(partial, file)) {
        QFile::remove(partial);
        *error = tr("cannot replace '%1'").arg(file);
        return false;
    }
    appendLog(4, tr("exported %1 rows to %2").arg(rowsModel->rowCount()).arg(file));
    return true;
}

void StudioWindow::exportFromDialog()
{
    QString file =
        QFileDialog::getSaveFileName(this, tr("Export rows"), QFileInfo(path).absolutePath(),
                                     tr("CSV files (*.csv);;All files (*)"));
    if (file.isEmpty())
        return;
    if (QFileInfo(file).suffix().isEmpty())
        file += QStringLiteral(".csv");
    QString error;
    if (!exportRows(file, &error)) {
        appendLog(1, error);
        QMessageBox::warning(this, tr("Export rows"), error);
    }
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
    if (sizes.size() == 2 && sizes.at(1) < 80) {
        const int all = sizes.at(0) + sizes.at(1);
        rightSplitter->setSizes({all * 2 / 3, all - all * 2 / 3});
    }
    const QString error = runError();
    if (!error.isEmpty())
        logPane->showLine(error.split(u'\n', Qt::SkipEmptyParts).value(0));
    logPane->setFocus();
}

void StudioWindow::queueLog(int level, const QString &text)
{
    QMutexLocker lock(&runErrorMutex);
    if (level == 1 && collectingRunErrors && firstRunError.isEmpty())
        firstRunError = text;
    queuedLog.append({level, text});
}

void StudioWindow::showQueuedLog()
{
    QList<QPair<int, QString>> lines;
    {
        QMutexLocker lock(&runErrorMutex);
        lines.swap(queuedLog);
    }
    for (const auto &line : std::as_const(lines))
        appendLog(line.first, line.second);
}

QString StudioWindow::runError() const
{
    QMutexLocker lock(&runErrorMutex);
    return firstRunError;
}

void StudioWindow::appendLog(int level, const QString &text)
{
    if (level == 1 && worker && !messages->isVisible())
        messages->showMessage(1, text.trimmed());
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

void StudioWindow::updateTitle()
{
    const QString name = path.isEmpty()
                             ? tr("untitled")
                             : QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
    setWindowTitle(tr("%1[*] - orvanto-studio").arg(name));
}

void StudioWindow::updateActions()
{
    const bool running = worker != nullptr;
    const bool has = currentAction != nullptr;
    actionNew->setEnabled(prototype != nullptr);
    actionOpen->setEnabled(prototype != nullptr);
    actionSave->setEnabled(has);
    actionSaveAs->setEnabled(has);
    actionExport->setEnabled(!running && rowsModel->rowCount() > 0);
    actionRun->setEnabled(has && !running);
    actionPreview->setEnabled(has && !running);
    actionStop->setEnabled(running);
}

void StudioWindow::closeEvent(QCloseEvent *event)
{
    if (isRunning() &&
        !confirmStop(tr("The action is running. Stop the run and quit?"), tr("Stop and quit"))) {
        event->ignore();
        return;
    }
    if (!keepChanges()) {
        event->ignore();
        return;
    }
    stopAndWait();
    event->accept();
}
