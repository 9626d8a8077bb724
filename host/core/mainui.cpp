/*
 * Routes the static MainUI calls to whichever backend is set, or to a stderr one when none is. The
 * base backend supplies a column dialog and a font-based pixel size, and turns help requests into
 * log lines; the recording backend stores events under its own mutex and hands out copies. The
 * backend pointer is atomic because calls other than addLog and setBackend read it without the
 * backend mutex. Those calls therefore need a backend that stays alive until they return.
 */
#include "mainui.h"

#include "columnchooserdialog.h"

#include <QApplication>
#include <QFontInfo>
#include <QMutexLocker>

#include <atomic>
#include <cstdio>

namespace {

QMutex &backendMutex()
{
    // A function-local static is built on first use, so logging works even during the construction
    // of other static objects.
    static QMutex m;
    return m;
}

StderrMainUI &stderrBackend()
{
    static StderrMainUI b;
    return b;
}

std::atomic<MainUIBackend *> currentBackend{nullptr};

MainUIBackend *active()
{
    MainUIBackend *b = currentBackend.load();
    return b ? b : &stderrBackend();
}

} // namespace

MainUIBackend::~MainUIBackend() = default;

QStringList MainUIBackend::selectColumn(QWidget *parent, OrvantoGraph *graph, QStringList selected,
                                        int, ActionItem *, bool *confirmed, PinOutMetaData *)
{
    // Cleared first, so that each early return below reports an unconfirmed choice along with the
    // unchanged selection.
    if (confirmed)
        *confirmed = false;
    // Widgets need a QApplication. A console program with only a QCoreApplication, or with none,
    // gets its selection back without a dialog.
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return selected;
    ColumnChooserDialog dialog(graph ? graph->columnNames : QStringList(), selected, parent,
                               columnChooserReason());
    if (dialog.exec() != QDialog::Accepted)
        return selected;
    if (confirmed)
        *confirmed = true;
    return dialog.checkedColumns();
}

int MainUIBackend::pixelSize()
{
    // A font reporting 0 or a tiny size still yields at least 8, the value used without a GUI.
    if (qobject_cast<QApplication *>(QCoreApplication::instance()))
        return qMax(8, QFontInfo(QApplication::font()).pixelSize());
    return 8;
}

void MainUIBackend::openHelp(const QString &page, const QString &anchor)
{
    log(4,
        QStringLiteral("help page %1%2").arg(page, anchor.isEmpty() ? QString() : u'#' + anchor));
}

QString StderrMainUI::prefixFor(int level)
{
    switch (level) {
    case 1:
        return QStringLiteral("error: ");
    case 2:
        return QStringLiteral("warning: ");
    default:
        return QStringLiteral("notice: ");
    }
}

void StderrMainUI::log(int level, const QString &text)
{
    // The line is put together first and written in one call, so its prefix, text and line end
    // stay together.
    const QByteArray line = (prefixFor(level) + text + u'\n').toUtf8();
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
}

void RecordingMainUI::log(int level, const QString &text)
{
    QMutexLocker lock(&mutex);
    log_.append({level, text});
}

void RecordingMainUI::documentModified()
{
    QMutexLocker lock(&mutex);
    ++modified;
}

void RecordingMainUI::propertiesChanged(UpdateClassWidget *)
{
    QMutexLocker lock(&mutex);
    ++changed;
}

void RecordingMainUI::saveAll()
{
    QMutexLocker lock(&mutex);
    ++saves;
}

void RecordingMainUI::openHelp(const QString &page, const QString &anchor)
{
    QMutexLocker lock(&mutex);
    help.append(anchor.isEmpty() ? page : page + u'#' + anchor);
}

QList<RecordingMainUI::Entry> RecordingMainUI::entries() const
{
    // The copy is made while the lock is held, so the caller can walk through it while other
    // threads go on logging.
    QMutexLocker lock(&mutex);
    return log_;
}

QStringList RecordingMainUI::texts(int level) const
{
    QMutexLocker lock(&mutex);
    QStringList out;
    for (const Entry &e : log_)
        if (level == 0 || e.level == level)
            out.append(e.text);
    return out;
}

void RecordingMainUI::clear()
{
    // Entries, counters and help requests are reset under one lock; an event from another thread
    // falls wholly before or after.
    QMutexLocker lock(&mutex);
    log_.clear();
    modified = changed = saves = 0;
    help.clear();
}

int RecordingMainUI::documentModifiedCount() const
{
    QMutexLocker lock(&mutex);
    return modified;
}

int RecordingMainUI::propertiesChangedCount() const
{
    QMutexLocker lock(&mutex);
    return changed;
}

int RecordingMainUI::saveAllCount() const
{
    QMutexLocker lock(&mutex);
    return saves;
}

QStringList RecordingMainUI::helpRequests() const
{
    QMutexLocker lock(&mutex);
    return help;
}

void MainUI::addLog(int level, const QString &text)
{
    // The mutex is held while the backend logs, which also serialises lines from several threads.
    // It is not recursive, so a backend's log() must not call addLog or setBackend: it would
    // deadlock.
    QMutexLocker lock(&backendMutex());
    active()->log(level, text);
}

void MainUI::documentWasModified()
{
    active()->documentModified();
}

void MainUI::saveAll()
{
    active()->saveAll();
}

OrvantoGraph *MainUI::editedGraph()
{
    return active()->editedGraph();
}

QStringList MainUI::selectColumn(QWidget *parent, OrvantoGraph *graph, QStringList selected,
                                 int pin, ActionItem *action, bool *confirmed,
                                 PinOutMetaData *metaData)
{
    // Runs without the mutex, as a dialog may stay open for long and addLog must keep working
    // meanwhile.
    return active()->selectColumn(parent, graph, selected, pin, action, confirmed, metaData);
}

int MainUI::pixelSize()
{
    return active()->pixelSize();
}

void MainUI::setBackend(MainUIBackend *backend)
{
    // Waits for a running addLog, so once this returns no addLog call still uses the previous
    // backend.
    QMutexLocker lock(&backendMutex());
    currentBackend = backend;
}

MainUIBackend *MainUI::backend()
{
    return active();
}
