#pragma once

#include <globalparameters.h>
#include <mainui.h>
#include <pluginloader.h>
#include <updateclasswidget.h>

#include <QMainWindow>
#include <QPointer>

#include <memory>

class ActionItem;
class OrvantoPluginInterface;
class QAction;
class QLabel;
class QPlainTextEdit;
class QSplitter;
class QTableView;
class QTimer;
class RowsModel;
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

    void startRun();
    void stopRun();
    bool isRunning() const;

    ActionItem *action() const { return currentAction.get(); }
    UpdateClassWidget *panel() const { return currentPanel; }
    RowsModel *rows() const { return rowsModel; }
    OrvantoGraph *graph() { return &editedGraph; }
    QString logText() const;
    QString progressText() const;

    void appendLog(int level, const QString &text);

signals:
    void runFinished();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void buildActions();
    void setAction(ActionItem *action, const QString &path);
    void showRunProgress();
    void runEnded();
    void updateTitle();
    void updateActions();
    bool refuseWhileRunning(const QString &what);
    // Offers to save unsaved changes; false when the user keeps the current graph.
    bool keepChanges();
    void openFromDialog();
    void saveFromDialog(bool askName);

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
    QWidget *panelHolder = nullptr;
    QTableView *rowsView = nullptr;
    RowsModel *rowsModel = nullptr;
    QPlainTextEdit *logPane = nullptr;
    QLabel *progress = nullptr;
    QTimer *progressTimer = nullptr;
    RunWorker *worker = nullptr;

    QAction *actionNew = nullptr;
    QAction *actionOpen = nullptr;
    QAction *actionSave = nullptr;
    QAction *actionSaveAs = nullptr;
    QAction *actionRun = nullptr;
    QAction *actionStop = nullptr;
};
