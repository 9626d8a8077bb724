#pragma once

#include "runlog.h"

#include <globalparameters.h>
#include <mainui.h>
#include <pluginloader.h>
#include <updateclasswidget.h>

#include <QByteArray>
#include <QMainWindow>
#include <QMutex>
#include <QPointer>

#include <memory>

class ActionItem;
class LogPane;
class MessageBar;
class MyTable;
class OrvantoPluginInterface;
class QAction;
class QMenu;
class QSplitter;
class QTimer;
class RateWindow;
class RowSpool;
class RowsModel;
class RunStatus;
class RunWorker;
class StudioBackend;

// The desktop host: the action's property panel, its rows as a run delivers them, the log, and
// the graph file it was read from. Its members are spread by concern: the document
// (studiodocument.cpp), run control (studiorun.cpp), the rows view (studiorows.cpp) and the
// menus and actions (studioactions.cpp).
class StudioWindow : public QMainWindow
{
    Q_OBJECT

public:
    // Rows kept for the table of one run; the rest wait in a spool file for the export.
    static constexpr qsizetype shownRowLimit = 100000;
    // Rows of a preview run.
    static constexpr quint64 previewRowLimit = 100;
    static constexpr int recentFileLimit = 8;

    explicit StudioWindow(QWidget *parent = nullptr);
    ~StudioWindow() override;

    // Loads the plug-in; false with a message in *error when it cannot.
    bool loadPlugin(const QString &path, QString *error);
    GlobalParameters &globals() { return globalParameters; }

    // --- the document
    bool newGraph();
    bool openGraph(const QString &path);
    bool saveGraph(const QString &path);
    // The host's "save all": the panel's edits go into the open graph, which is then unsaved
    // if a value changed. Only Save and Save As write the file.
    void commitPanelEdits();
    // The action told the host that it changed: the graph is modified when one of its values
    // differs from the file's.
    void noteActionChanged();
    QString graphPath() const { return path; }
    QStringList recentFiles() const;
    // The name a graph is saved under: ".xml" added when it has no suffix.
    static QString withGraphSuffix(const QString &file);

    // --- run control
    void startRun();
    // The action's first rows only; the graph stays as it is.
    void startPreview();
    void stopRun();
    bool isRunning() const;
    QString runError() const { return runLog.firstError(); }
    // The first SAP or connection error of the last run, else its first error.
    QString runCause() const;
    // "KEY: message" of a reader's error line, else its first line.
    static QString errorReason(const QString &errorText, const QString &tableName = QString());

    // --- the rows
    // Writes the run's rows as orvanto-run writes its CSV: the shown rows in the shown order
    // when the view holds them all, else every row of the run in the order of arrival.
    bool exportRows(const QString &file, QString *error);

    // The Variables dialog, modal; OK replaces the host variables.
    void editVariables();

    ActionItem *action() const { return currentAction.get(); }
    UpdateClassWidget *panel() const { return currentPanel; }
    RowsModel *rows() const { return rowsModel; }
    MyTable *rowsTable() const { return rowsView; }
    MessageBar *messageBar() const { return messages; }
    RunStatus *runStatus() const { return status; }
    QSplitter *mainSplitter() const { return splitter; }
    QSplitter *rowsSplitter() const { return rightSplitter; }
    OrvantoGraph *graph() { return &editedGraph; }
    QString logText() const;
    QString progressText() const;

    void appendLog(int level, const QString &text);
    // From any thread, as the line is logged: the run's log keeps what its outcome needs, and
    // the line waits for the window's thread, which shows it within a tick.
    void queueLog(int level, const QString &text);
    // Shows the queued log lines.
    void showQueuedLog();

signals:
    void runFinished();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    // studiowindow.cpp
    QWidget *buildRowsArea();
    void restoreLayout();
    void rememberLayout();
    void showLog();

    // studioactions.cpp
    void buildActions();
    void updateActions();
    void rebuildRecentMenu();

    // studiodocument.cpp
    void setAction(ActionItem *action, const QString &path);
    QByteArray valueFingerprint();
    // Offers to save unsaved changes; false when the user keeps the current graph.
    bool keepChanges();
    // Once a file, before its first save: its comments do not survive it.
    bool acceptLosingComments(const QString &file);
    void openFromDialog();
    void saveFromDialog(bool askName);
    void rememberRecent(const QString &file);
    void updateTitle();

    // studiorun.cpp
    void beginRun(bool preview);
    // Why the panel's values cannot run as shown; shown in the message bar.
    bool refuseInput();
    // Ends the window's side of a run whose thread is over.
    void checkRunEnded();
    void showRunProgress();
    QString runningFigures(quint64 rows, qint64 ms) const;
    QString endedText(quint64 rows, qint64 ms) const;
    QString actionAttribute(const wchar_t *name) const;
    // The cause of a failed run and, when it is another line, its first error.
    QString failureText() const;
    void runEnded();
    // Asks whether a running run may be stopped for `what`; true when nothing runs any more.
    bool stopRunFor(const QString &question, const QString &stopText);
    bool confirmStop(const QString &question, const QString &stopText);
    void stopAndWait();

    // studiorows.cpp
    void takeRunRows();
    void exportFromDialog();

    std::unique_ptr<PluginLoader> loader;
    OrvantoPluginInterface *plugin = nullptr;
    std::unique_ptr<ActionItem> prototype;
    GlobalParameters globalParameters;
    std::unique_ptr<StudioBackend> backend;
    OrvantoGraph editedGraph;

    std::unique_ptr<ActionItem> currentAction;
    QPointer<UpdateClassWidget> currentPanel;
    QString path;
    // the values of the graph as its file holds them (a hash: the password is among them)
    QByteArray savedFingerprint;
    bool fileHasComments = false;

    QSplitter *splitter = nullptr;
    QSplitter *rightSplitter = nullptr;
    QWidget *panelHolder = nullptr;
    MessageBar *messages = nullptr;
    MyTable *rowsView = nullptr;
    RowsModel *rowsModel = nullptr;
    LogPane *logPane = nullptr;
    RunStatus *status = nullptr;
    QTimer *progressTimer = nullptr;
    RunWorker *worker = nullptr;
    bool previewRun = false;
    RunLog runLog;
    std::unique_ptr<RateWindow> rate;
    // the rows of the last run that the view does not hold
    std::unique_ptr<RowSpool> spool;
    QMutex queueMutex;
    QList<QPair<int, QString>> queuedLog;
    QTimer *logTimer = nullptr;

    QAction *actionNew = nullptr;
    QAction *actionOpen = nullptr;
    QAction *actionSave = nullptr;
    QAction *actionSaveAs = nullptr;
    QAction *actionExport = nullptr;
    QAction *actionRun = nullptr;
    QAction *actionPreview = nullptr;
    QAction *actionStop = nullptr;
    QMenu *recentMenu = nullptr;
};
