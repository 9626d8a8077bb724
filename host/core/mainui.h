#pragma once

#include "orvantocore_global.h"

#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>

class ActionItem;
class QWidget;
class UpdateClassWidget;

// The graph being edited, as far as a column chooser needs it: the columns it can offer.
class ORVANTOCORE_EXPORT OrvantoGraph
{
public:
    QStringList columnNames;
};

class PinOutMetaData;

// What a program plugs in behind MainUI: where log lines go and how the user is asked things.
class ORVANTOCORE_EXPORT MainUIBackend
{
public:
    virtual ~MainUIBackend();
    virtual void log(int level, const QString &text) = 0;
    virtual void documentModified() {}
    virtual void propertiesChanged(UpdateClassWidget *) {}
    virtual void saveAll() {}
    virtual OrvantoGraph *editedGraph() { return nullptr; }
    // The default is the host's simple list dialog over the graph's columns.
    virtual QStringList selectColumn(QWidget *parent, OrvantoGraph *graph, QStringList selected,
                                     int pin, ActionItem *action, bool *confirmed,
                                     PinOutMetaData *metaData);
    // Why the generic chooser is shown in place of the action's own, when the host knows.
    virtual QString columnChooserReason() { return QString(); }
    virtual int pixelSize();
    virtual void openHelp(const QString &page, const QString &anchor);
};

// Log lines go to stderr, prefixed "error:", "warning:" or "notice:".
class ORVANTOCORE_EXPORT StderrMainUI : public MainUIBackend
{
public:
    void log(int level, const QString &text) override;
    static QString prefixFor(int level);
};

// Keeps everything it is told, for tests and for programs that show it later.
class ORVANTOCORE_EXPORT RecordingMainUI : public MainUIBackend
{
public:
    struct Entry
    {
        int level;
        QString text;
    };
    void log(int level, const QString &text) override;
    void documentModified() override;
    void propertiesChanged(UpdateClassWidget *) override;
    void saveAll() override;
    void openHelp(const QString &page, const QString &anchor) override;

    QList<Entry> entries() const;
    QStringList texts(int level = 0) const; // 0: every level
    void clear();
    int documentModifiedCount() const;
    int propertiesChangedCount() const;
    int saveAllCount() const;
    QStringList helpRequests() const;

private:
    mutable QMutex mutex;
    QList<Entry> log_;
    int modified = 0;
    int changed = 0;
    int saves = 0;
    QStringList help;
};

class ORVANTOCORE_EXPORT MainUI
{
public:
    // Levels: 1 error, 2 warning, 4 notice. Thread-safe.
    static void addLog(int level, const QString &text);
    static void documentWasModified();
    static void saveAll();
    static OrvantoGraph *editedGraph();
    static QStringList selectColumn(QWidget *parent, OrvantoGraph *graph, QStringList selected,
                                    int pin, ActionItem *action, bool *confirmed,
                                    PinOutMetaData *metaData);
    static int pixelSize();

    // The backend is not owned; null restores the stderr one.
    static void setBackend(MainUIBackend *backend);
    static MainUIBackend *backend();
};
