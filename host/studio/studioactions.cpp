// The menus, the tool bar and the actions behind them, and when each is offered.
#include "studiowindow.h"

#include "rowsmodel.h"
#include "studiosettings.h"

#include <ui/table/mytable.h>

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QMenuBar>
#include <QMessageBox>
#include <QToolBar>

namespace {

// The settings key shared by the methods that read and write the list; a changed key would leave
// the saved lists of users unread.
const QString recentKey = QStringLiteral("recentFiles");

} // namespace

// Must run before updateActions() and rebuildRecentMenu(), which use the action and menu pointers
// set here without a check.
void StudioWindow::buildActions()
{
    // The window is the parent of each action and deletes it.
    auto make = [this](const char *name, const QString &text, const QKeySequence &keys) {
        auto *a = new QAction(text, this);
        a->setObjectName(QLatin1String(name));
        a->setShortcut(keys);
        return a;
    };
    // The standard keys follow the platform's own shortcuts.
    actionNew = make("actionNew", tr("&New"), QKeySequence::New);
    actionOpen = make("actionOpen", tr("&Open..."), QKeySequence::Open);
    actionSave = make("actionSave", tr("&Save"), QKeySequence::Save);
    actionSaveAs = make("actionSaveAs", tr("Save &As..."), QKeySequence::SaveAs);
    // An empty key sequence means no shortcut.
    actionExport = make("actionExport", tr("&Export rows..."), QKeySequence());
    auto *actionQuit = make("actionQuit", tr("&Quit"), QKeySequence::Quit);
    auto *actionCopy = make("actionCopyWithTitles", tr("Copy with &titles"),
                            QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C));
    actionRun = make("actionRun", tr("&Run"), QKeySequence(Qt::Key_F5));
    actionPreview = make("actionPreview", tr("&Preview"), QKeySequence(Qt::Key_F6));
    actionPreview->setToolTip(tr("Runs the action for its first %1 rows").arg(previewRowLimit));
    actionStop = make("actionStop", tr("S&top"), QKeySequence(Qt::SHIFT | Qt::Key_F5));
    auto *actionVariables = make("actionVariables", tr("&Variables..."), QKeySequence());

    // The lambda drops the checked flag that triggered() passes along.
    connect(actionNew, &QAction::triggered, this, [this] { newGraph(); });
    connect(actionOpen, &QAction::triggered, this, &StudioWindow::openFromDialog);
    // Both save actions share one method and differ only in the flag they give it.
    connect(actionSave, &QAction::triggered, this, [this] { saveFromDialog(false); });
    connect(actionSaveAs, &QAction::triggered, this, [this] { saveFromDialog(true); });
    connect(actionExport, &QAction::triggered, this, &StudioWindow::exportFromDialog);
    connect(actionQuit, &QAction::triggered, this, &QWidget::close);
    // The lambda holds the window, not the view, so `rowsView` is looked up when the action is
    // triggered.
    connect(actionCopy, &QAction::triggered, this, [this] { rowsView->copySelection(true); });
    connect(actionRun, &QAction::triggered, this, &StudioWindow::startRun);
    connect(actionPreview, &QAction::triggered, this, &StudioWindow::startPreview);
    connect(actionStop, &QAction::triggered, this, &StudioWindow::stopRun);
    connect(actionVariables, &QAction::triggered, this, &StudioWindow::editVariables);

    QMenu *file = menuBar()->addMenu(tr("&File"));
    file->addActions({actionNew, actionOpen});
    // Added between the other entries because menus show them in the order of adding. The pointer
    // is kept since the content is filled in later, again and again.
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
    // QMainWindow tells tool bars apart by object name when it saves and restores its state.
    bar->setObjectName(QStringLiteral("mainToolBar"));
    bar->setMovable(false);
    bar->addActions({actionOpen, actionSave});
    bar->addSeparator();
    bar->addActions({actionRun, actionPreview, actionStop});
    // Fills the submenu from the saved list, so it has to come after `recentMenu` is made.
    rebuildRecentMenu();
}

void StudioWindow::updateActions()
{
    // What is offered is worked out anew from the worker, the current action, the prototype and
    // the rows. Nothing here watches them, so this must be called again after one of them changes.
    const bool running = worker != nullptr;
    const bool has = currentAction != nullptr;
    actionNew->setEnabled(prototype != nullptr);
    actionOpen->setEnabled(prototype != nullptr);
    actionSave->setEnabled(has);
    actionSaveAs->setEnabled(has);
    // Rows already shown are not enough: export also waits for the run to be over.
    actionExport->setEnabled(!running && rowsModel->rowCount() > 0);
    // Run and Preview are offered only without a worker, Stop only with one, so the menus start no
    // second run beside the first.
    actionRun->setEnabled(has && !running);
    actionPreview->setEnabled(has && !running);
    actionStop->setEnabled(running);
}

QStringList StudioWindow::recentFiles() const
{
    // Read from the settings at each call, with no copy in the window; a missing key gives an
    // empty list.
    return studioSettings().value(recentKey).toStringList();
}

void StudioWindow::rememberRecent(const QString &file)
{
    QStringList files = recentFiles();
    // Removing before prepending moves a known file to the front instead of listing it twice: A,
    // B, C becomes C, A, B after C is opened. Paths are compared as plain text, so another
    // spelling of the same path is another entry.
    files.removeAll(file);
    files.prepend(file);
    // Drops the oldest entries, which are at the end.
    while (files.size() > recentFileLimit)
        files.removeLast();
    studioSettings().setValue(recentKey, files);
    rebuildRecentMenu();
}

void StudioWindow::rebuildRecentMenu()
{
    // Also deletes the old entries, since the menu owns them.
    recentMenu->clear();
    const QStringList files = recentFiles();
    for (qsizetype i = 0; i < files.size(); ++i) {
        // Each lambda keeps its own copy, because the list is gone by the time an entry is chosen.
        const QString file = files.at(i);
        // The position gives the entry its mnemonic, "&1" for the latest file. The path is filled
        // in last, so a "%1" within it is not taken for a placeholder.
        QAction *a = recentMenu->addAction(
            tr("&%1 %2").arg(i + 1).arg(QDir::toNativeSeparators(file)), this, [this, file] {
                // Checked when chosen, not when the menu is built: a file may vanish in between,
                // and building the menu needs no disk access.
                if (!QFileInfo::exists(file)) {
                    // Read again, as the list may have changed since this entry was made; only the
                    // missing file is taken out.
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
        // Names follow the position, not the file: "actionRecent1" is whichever file is first now.
        a->setObjectName(QStringLiteral("actionRecent%1").arg(i + 1));
    }
    // With no entries the submenu is greyed out rather than opening empty.
    recentMenu->setEnabled(!files.isEmpty());
}
