#pragma once

#include "incrementalrun.h"
#include "onerow.h"
#include "orvantocore_global.h"
#include "outputcolumninfo.h"
#include "runevent.h"
#include "xmlnode.h"

#include <QList>
#include <QMutex>
#include <QSet>
#include <QString>
#include <QStringList>

#include <atomic>
#include <ostream>

class GlobalParameters;
class QPixmap;
class QWidget;
class RowSink;
class UpdateClassWidget;

// The base of every action. The virtual operations are declared in the order the host has
// always called them; the base answers for those an action does not override.
class ORVANTOCORE_EXPORT ActionItem
{
public:
    // Called by the host until it returns true; false means one row was made ready on pin 0.
    using RowProducer = bool (*)(ActionItem *);

    ActionItem(XMLNode node, GlobalParameters *globalParameters);

    virtual const char *getTypeName() = 0;
    virtual UpdateClassWidget *createPropertiesWidget(QWidget *parent);
    virtual QPixmap *getIcon(double size);
    virtual void addPinIn();
    virtual void addPinOut();
    virtual void removePinIn();
    virtual void removePinOut();
    virtual QString getDescription();
    virtual void showHelp();
    virtual QStringList getFileTypes();
    virtual QStringList getCategories();
    virtual QStringList getKeywords();
    virtual QStringList getAlternativeNames();
    virtual ActionItem *clone(GlobalParameters *globalParameters);
    virtual void saveXML(std::wostream &out, const QString &text);
    virtual bool isHidden();
    virtual bool close();
    virtual void initRun();
    virtual void stop();
    virtual float getProgress();
    virtual bool completionIn2Pass();
    virtual bool canRunInParallel(const QString &reason, bool *isSure);
    virtual bool fullTableRequiredToComputeMetas(int pin, bool *isSure);
    virtual QString getHDFile(int pin, bool create);
    virtual quint64 getHDTime();
    virtual void clearHDFile();
    virtual ~ActionItem();
    virtual ActionItem *createFromXML(XMLNode node, GlobalParameters *globalParameters) = 0;
    // Host extensions, declared after the host's own virtuals so that the table of an action
    // built against an older host keeps its layout.
    // How many rows the running action expects to make ready on pin 0, or -1 when it does not
    // know. Callable from any thread while the action runs.
    virtual qint64 getExpectedRowCount();
    // The type letter of each output column of pin 0 (the reader's own field types), or an
    // empty list when the action does not say. Asked on the thread that runs the action, once
    // it has named its columns.
    virtual QStringList getOutputColumnTypes();
    // A retry or the failure of the running action, as it happens. Called from any thread of
    // the run, possibly several at once; the base does nothing.
    virtual void runEvent(const RunEvent &event);
    // The source field of each output column of pin 0, or an empty list when the action does
    // not say. Asked on the thread that runs the action once it has named its columns, at most
    // once a run: an action may have to ask its source for it.
    virtual QList<OutputColumnInfo> getOutputColumnInfo();
    // The job an incremental run belongs to (what a kept mark must match: system, client,
    // table, filter, watermark fields), or an empty object when the action does not read
    // changed rows only. Asked after the graph is loaded and before initRun.
    virtual QJsonObject getIncrementalJob();
    // Before initRun, when getIncrementalJob is not empty. An action that cannot use the
    // previous mark fails its run and says why.
    virtual void setIncrementalStart(const IncrementalStart &start);
    // After a complete run: the mark to keep for the next one, with at least the texts "lo"
    // and "hi" of the window that was read; empty when there is none.
    virtual QJsonObject getIncrementalMark();

    // Replaces ${NAME} by the host variable NAME; unknown names stay as written. Thread-safe.
    QString expandString(const QString &text) const;
    // The same for a secret, whose variable names may be part of it: an undefined one is warned
    // about as undefinedWarning, never by its name.
    QString expandSecret(const QString &text, const QString &undefinedWarning) const;
    // While a run goes, the first use of each undefined variable is warned about in the log
    // (its name only: a value is never logged).
    void setWarnUndefinedVariables(bool on);
    // The next row of an input pin, null at its end.
    OneRow *getNextRowFromInPin(int pin);
    OneRow *getOutputRowForOutputPin(int pin);
    void setRowReadyForOutput(int pin);
    // With IncrementalStart::wantKeys: the names of the key fields once, then each key the
    // source has, after the last row and on the thread that makes the rows ready.
    void beginKeys(const QStringList &fieldNames);
    void setKeyReady(const QStringList &values);
    // Opens the start tag of the action's element: its type name and the host's attributes.
    void saveAI(std::wostream &out, const QString &text, double version);

    // Host side.
    void setInputRows(int pin, const QList<QStringList> &rows);
    void setRowSink(RowSink *sink) { rowSink = sink; }
    quint64 rowsMadeReady() const { return rowsReady.load(std::memory_order_relaxed); }

    // How the action presents itself to the graph: how many input pins it takes at most and at
    // least.
    int maxInPins = 0;
    int minInPins = 0;
    std::atomic<bool> warningFlag{false};
    std::atomic<bool> errorFlag{false};
    GlobalParameters *globalParams = nullptr;
    RowProducer rowProducer = nullptr;

private:
    // secretWarning: null, or what to say in place of the name of an undefined variable.
    QString expand(const QString &text, const QString *secretWarning) const;
    void warnUndefinedOnce(const QString &key, const QString &message) const;

    QList<QStringList> inputRows;
    qsizetype nextInputRow = 0;
    OneRow inputRow;
    OneRow outputRow;
    RowSink *rowSink = nullptr;
    std::atomic<quint64> rowsReady{0};
    std::atomic<bool> warnUndefined{false};
    mutable QMutex undefinedMutex;
    mutable QSet<QString> undefinedWarned;
};
