#pragma once

#include <globalparameters.h>
#include <mainui.h>
#include <pluginloader.h>
#include <updateclasswidget.h>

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
class RowsModel;
class RunStatus;
class RunWorker;
class StudioBackend;

// The desktop host: the action's property panel, its rows as a run delivers them, the log, and
// the graph file it was read from.
class StudioWindow : public QMainWindow
{
    Q_OBJECT

public:
    // Rows kept for the table of one run; more are counted, not shown.
    static constexpr qsizetype shownRowLimit = 100000;
    // Rows of a preview run.
    static constexpr quint64 previewRowLimit = 100;
    static constexpr int recentFileLimit = 8;

    explicit StudioWindow(QWidget *parent = nullptr);
    ~StudioWindow() override;

    // Loads the plug-in; false with a message in *error when it cannot.
    bool loadPlugin(const QString &path, QString *error);
    GlobalParameters &globals() { return globalParameters; }

    bool newGraph();
    bool openGraph(const QString &path);
    bool saveGraph(const QString &path);
    // The host's "save all": the panel's edits go into the open graph, which is then unsaved.
    // Only Save and Save As write the file.
    void commitPanelEdits();
    QString graphPath() const { return path; }
    QStringList recentFiles() const;

    void startRun();
    // The action's first rows only; the graph stays as it is.
    void startPreview();
    void stopRun();
    bool isRunning() const;
    // Writes the shown rows, in the shown order, as orvanto-run writes its CSV.
    bool exportRows(const QString &file, QString *error);
    // The Variables dialog, modal; OK replaces the host variables.
    void editVariables();

    ActionItem *action() const { return currentAction.get(); }
    UpdateClassWidget *panel() const { return currentPanel; }
    RowsModel *rows() const { return rowsModel; }
    MyTable *rowsTable() const { return rowsView; }
    MessageBar *messageBar() const { return messages; }
    RunStatus *runStatus() const { return status; }
    OrvantoGraph *graph() { return &editedGraph; }
    QString logText() const;
    QString progressText() const;

    void appendLog(int level, const QString &text);
    // From any thread, as the line is logged: the run's first error is kept for its outcome,
    // and the line waits for the window's thread, which shows it within a tick.
    void queueLog(int level, const QString &text);
    // Shows the queued log lines.
    void showQueuedLog();
    QString runError() const;

    // "KEY: message" of a reader's error line, else its first line.
    static QString errorReason(const QString &errorText, const QString &tableName = QString());
    // The name a graph is saved under: ".xml" added when it has no suffix.
    static QString withGraphSuffix(const QString &file);

signals:
    void runFinished();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void buildActions();
    void setAction(ActionItem *action, const QString &path);
    void beginRun(bool preview);
    // Ends the window's side of a run whose thread is over.
    void checkRunEnded();
    void showRunProgress();
    QString actionTableName() const;
    void runEnded();
    void updateTitle();
    void updateActions();
    // Asks whether a running run may be stopped for `what`; true when nothing runs any more.
    bool stopRunFor(const QString &question, const QString &stopText);
    bool confirmStop(const QString &question, const QString &stopText);
    void stopAndWait();
    // Offers to save unsaved changes; false when the user keeps the current graph.
    bool keepChanges();
    void openFromDialog();
    void saveFromDialog(bool askName);
    void exportFromDialog();
    void rememberRecent(const QString &file);
    void rebuildRecentMenu();
    void showLog();

    std::unique_ptr<PluginLoader> loader;
    OrvantoPluginInterface *plugin = nullptr;
    std::unique_ptr<ActionItem> prototype;
    GlobalParameters globalParameters;
    std::unique_ptr<StudioBackend> backend;
    OrvantoGraph editedGraph;

    std::unique_ptr<ActionItem> currentAction;
    QPointer<UpdateClassWidget> currentPanel;
    QString path;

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
    mutable QMutex runErrorMutex;
    QString firstRunError;
    bool collectingRunErrors = false;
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
