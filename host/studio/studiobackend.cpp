#include "studiobackend.h"

#include "studiowindow.h"

#include <QMetaObject>
#include <QThread>

StudioBackend::StudioBackend(StudioWindow *window) : window(window) {}

void StudioBackend::log(int level, const QString &text)
{
    // Queued even on the window's own thread: a log line never re-enters the window.
    if (StudioWindow *w = window.data())
        QMetaObject::invokeMethod(
            w, [w, level, text] { w->appendLog(level, text); }, Qt::QueuedConnection);
}

void StudioBackend::documentModified()
{
    if (StudioWindow *w = window.data())
        QMetaObject::invokeMethod(
            w, [w] { w->setWindowModified(true); }, Qt::AutoConnection);
}

void StudioBackend::propertiesChanged(UpdateClassWidget *)
{
    documentModified();
}

void StudioBackend::saveAll()
{
    StudioWindow *w = window.data();
    if (w && QThread::currentThread() == w->thread())
        w->commitPanelEdits();
}

OrvantoGraph *StudioBackend::editedGraph()
{
    StudioWindow *w = window.data();
    return w ? w->graph() : nullptr;
}
