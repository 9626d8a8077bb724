// The graph the window edits: new, open and save, what counts as a change, and the title.
#include "studiowindow.h"

#include "filetowrite.h"
#include "messagebar.h"
#include "panelwidth.h"
#include "rowsmodel.h"
#include "rowspool.h"
#include "runstatus.h"

#include <actionitem.h>
#include <graphfile.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLayout>
#include <QMessageBox>

bool StudioWindow::newGraph()
{
    if (!prototype)
        return false;
    // The run is dealt with before the unsaved changes, so cancelling the second question keeps
    // the graph but its run has already been stopped.
    if (!stopRunFor(tr("The action is running. Stop the run and start a new graph?"),
                    tr("Stop and start new")) ||
        !keepChanges())
        return false;
    // The empty path marks the graph as untitled, so its first Save asks for a name.
    setAction(prototype->createFromXML(XMLNode::emptyNode(), &globalParameters), QString());
    fileHasComments = false;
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
    // The file is read before setAction touches anything: a graph that cannot be loaded leaves the
    // current action, its panel and its rows in place.
    const XMLNode node =
        GraphFile::loadActionNode(file, QString::fromLatin1(prototype->getTypeName()), &error);
    if (node.isEmpty()) {
        appendLog(1, error);
        QMessageBox::warning(this, tr("Open graph"), error);
        return false;
    }
    setAction(prototype->createFromXML(node, &globalParameters),
              QFileInfo(file).absoluteFilePath());
    QFile read(file);
    // A plain search for the bytes, wherever they stand in the file. A file that cannot be read
    // again counts as having no comments, so no warning comes at its save.
    fileHasComments = read.open(QIODevice::ReadOnly) && read.readAll().contains("<!--");
    rememberRecent(path);
    appendLog(4, tr("opened %1").arg(path));
    return true;
}

void StudioWindow::setAction(ActionItem *action, const QString &file)
{
    // The panel writes into its action: it goes first.
    delete currentPanel.data();
    // Frees the previous action. A RunWorker works on the raw pointer of this action, so a run
    // must be over before this point; newGraph and openGraph see to that through stopRunFor.
    currentAction.reset(action);
    path = file;
    rowsModel->clear();
    spool.reset();
    // These names came from the last run of the previous graph, and the plug-in reaches them
    // through StudioBackend::editedGraph.
    editedGraph.columnNames.clear();
    status->clear();
    messages->hide();
    currentPanel = currentAction ? currentAction->createPropertiesWidget(panelHolder) : nullptr;
    if (currentPanel) {
        panelHolder->layout()->addWidget(currentPanel);
        panelHolder->setMinimumWidth(fittingPanelWidth(currentPanel));
    }
    // Taken after the panel is built, so the baseline is the action as the panel's creation left
    // it and opening a graph does not by itself mark it modified.
    savedFingerprint = valueFingerprint();
    setWindowModified(false);
    updateTitle();
    updateActions();
}

// Hashes the action's XML as it would be written now. Equal values give equal hashes, so an edit
// that is taken back clears the modified mark again in noteActionChanged.
QByteArray StudioWindow::valueFingerprint()
{
    if (!currentAction)
        return QByteArray();
    // sealed, the password would differ at every save: it is compared in the clear, inside a
    // hash that is all the window keeps
    const bool plain = globalParameters.plainPasswords;
    globalParameters.plainPasswords = true;
    const QString xml = GraphFile::actionXml(currentAction.get());
    // The flag belongs to the shared globalParameters: it must go back to its former value before
    // anything else writes the action.
    globalParameters.plainPasswords = plain;
    return QCryptographicHash::hash(xml.toUtf8(), QCryptographicHash::Sha256);
}

void StudioWindow::noteActionChanged()
{
    if (currentAction)
        setWindowModified(valueFingerprint() != savedFingerprint);
}

void StudioWindow::commitPanelEdits()
{
    if (!currentAction)
        return;
    if (currentPanel)
        currentPanel->updatePropertiesFromDisplay();
    // Called here directly, so the mark is right even if the panel reports no change of its own.
    noteActionChanged();
}

QString StudioWindow::withGraphSuffix(const QString &file)
{
    return FileToWrite::withSuffix(file, QStringLiteral("xml"));
}

bool StudioWindow::saveGraph(const QString &file)
{
    if (!currentAction)
        return false;
    // Edits still sitting in the panel's fields must reach the action first, or the file would
    // miss them.
    if (currentPanel)
        currentPanel->updatePropertiesFromDisplay();
    QString error;
    if (!GraphFile::saveAction(file, currentAction.get(), &error)) {
        appendLog(1, error);
        QMessageBox::warning(this, tr("Save graph"), error);
        return false;
    }
    // From here on the write has succeeded. A failed one returns above with the path, the baseline
    // and the modified mark untouched, so the changes still count as unsaved.
    path = QFileInfo(file).absoluteFilePath();
    // the file is now as saveXML writes it
    fileHasComments = false;
    savedFingerprint = valueFingerprint();
    setWindowModified(false);
    updateTitle();
    rememberRecent(path);
    appendLog(4, tr("saved %1").arg(path));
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
        // The modified mark tells whether the save went through: a cancelled file dialog, a
        // refused comments warning or a failed write leaves it set, and the caller then gives up
        // its own step.
        return !isWindowModified();
    }
    // a box closed without an answer keeps the graph as well
    return answer == QMessageBox::Discard;
}

bool StudioWindow::acceptLosingComments(const QString &file)
{
    // Only overwriting the opened file loses its comments; under another name the original stays
    // as it is. Both sides are absolute paths, so a relative name for the same file still matches.
    if (!fileHasComments || QFileInfo(file).absoluteFilePath() != path)
        return true;
    const auto answer = QMessageBox::information(
        this, tr("Save graph"),
        tr("%1 has comments. Saving writes the graph anew: its comments and its layout are not "
           "kept.")
            .arg(QFileInfo(file).fileName()),
        QMessageBox::Save | QMessageBox::Cancel, QMessageBox::Save);
    if (answer != QMessageBox::Save)
        return false;
    // said once
    fileHasComments = false;
    return true;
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
    // Save with a known path goes straight to that file; Save As, or a graph without a path, asks.
    // An empty answer means cancelled.
    QString file = path;
    if (askName || file.isEmpty())
        file = FileToWrite::ask(this, tr("Save graph"), path, tr("Graphs (*.xml);;All files (*)"),
                                QStringLiteral("xml"));
    if (!file.isEmpty() && acceptLosingComments(file))
        saveGraph(file);
}

void StudioWindow::updateTitle()
{
    const QString name = path.isEmpty()
                             ? tr("untitled")
                             : QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
    // Qt shows the [*] as the modified mark while isWindowModified is true and hides it otherwise,
    // so the title need not be set again at each edit.
    setWindowTitle(tr("%1[*] - orvanto-studio").arg(name));
}
