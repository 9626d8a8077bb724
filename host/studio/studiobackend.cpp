/*
 * Passes the plug-in's calls on to the studio window: log lines are queued there, and change
 * notices make it compare its values with the saved ones. It also collects why a column chooser
 * failed: saveAll starts a watch, log keeps the first level 1 line after that, and
 * columnChooserReason reads the line and ends the watch. Once the window is destroyed, nothing is
 * forwarded.
 */
#include "studiobackend.h"

#include "studiowindow.h"

#include <QMetaObject>
#include <QMutexLocker>
#include <QObject>
#include <QThread>

StudioBackend::StudioBackend(StudioWindow *window) : window(window) {}

void StudioBackend::log(int level, const QString &text)
{
    if (level == 1) {
        QMutexLocker lock(&chooserMutex);
        if (chooserWatch && chooserError.isEmpty())
            chooserError = text;
    }
    StudioWindow *w = window.data();
    if (!w)
        return;
    // Never shown at once, not even on the window's own thread: a log line never re-enters
    // the window. The window takes the lines in order on its own thread.
    w->queueLog(level, text);
}

void StudioBackend::documentModified()
{
    // AutoConnection runs the lambda at once on the window's thread and posts it from any other;
    // since w is the context object, a posted call is dropped if the window dies first.
    if (StudioWindow *w = window.data())
        QMetaObject::invokeMethod(
            w, [w] { w->noteActionChanged(); }, Qt::AutoConnection);
}

void StudioBackend::propertiesChanged(UpdateClassWidget *)
{
    documentModified();
}

void StudioBackend::saveAll()
{
    StudioWindow *w = window.data();
    if (!w || QThread::currentThread() != w->thread())
        return;
    {
        QMutexLocker lock(&chooserMutex);
        chooserWatch = true;
        chooserError.clear();
    }
    w->commitPanelEdits();
}

QString StudioBackend::columnChooserReason()
{
    QMutexLocker lock(&chooserMutex);
    const QString error = std::exchange(chooserError, QString());
    const bool watched = std::exchange(chooserWatch, false);
    if (!watched)
        return QString();
    const QString why = QObject::tr("The fields of the table could not be read from SAP, so "
                                    "this list offers the columns of the graph instead.");
    return error.isEmpty() ? why : why + QStringLiteral("\n\n") + error.trimmed();
}

OrvantoGraph *StudioBackend::editedGraph()
{
    StudioWindow *w = window.data();
    return w ? w->graph() : nullptr;
}
