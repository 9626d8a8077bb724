#pragma once

#include "engine/connectionbudget.h"
#include "engine/engineprobe.h"
#include "engine/runhost.h"
#include "plugin/readersettings.h"
#include "sap/sapconnection.h"
#include "sap/sapfield.h"

#include <actionitem.h>
#include <incrementalrun.h>

#include <QDateTime>
#include <QJsonObject>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QVector>

#include <atomic>
#include <functional>
#include <memory>

class ExtractionRun;

// The action "Download data from SAP": its settings (named as their XML attributes), what the
// host and the panel see of it, the primary connection and the run it is going through.
class SAPReader : public ActionItem, public RunHost
{
public:
    SAPReader(XMLNode node, GlobalParameters *globalParameters);
    ~SAPReader() override;

    const char *getTypeName() override;
    UpdateClassWidget *createPropertiesWidget(QWidget *parent) override;
    QPixmap *getIcon(double size) override;
    QString getDescription() override;
    void showHelp() override;
    QStringList getCategories() override;
    QStringList getKeywords() override;
    void saveXML(std::wostream &out, const QString &text) override;
    bool isHidden() override;
    bool close() override;
    void initRun() override;
    void stop() override;
    float getProgress() override;
    ActionItem *createFromXML(XMLNode node, GlobalParameters *globalParameters) override;
    qint64 getExpectedRowCount() override;
    QStringList getOutputColumnTypes() override;
    QList<OutputColumnInfo> getOutputColumnInfo() override;
    QJsonObject getIncrementalJob() override;
    void setIncrementalStart(const IncrementalStart &start) override;
    QJsonObject getIncrementalMark() override;

    // The host's run state; Idle when the action has no global parameters.
    int runState() const;
    // runState 5, errorFlag and the run's stop; the first failure of a run is told to the host
    // as a RunEvent.
    void failRun(const QString &firstError);
    // runState 2 and the run not stopped (a stop, a failure, or the run ending its readers).
    bool runIsGoing() const override;
    // Logged; a warning sets warningFlag, a retry is told to the host as a RunEvent.
    void notice(const SapNotice &notice) override;
    // Logged (SAP's warnings, the error, its notice at level 4) and the run failed.
    void fail(const SapError &error) override;
    // The logon settings, expanded now.
    LogonSettings logonSettings() const override;
    // nRetry and sleepTime.
    RetryPolicy retryPolicy() const override;
    StopSignal &stopSignal() override { return stop_; }

    // What a run sees of the action.
    RunPlan runPlan() const override;
    SapConnection &primaryConnection() override { return primaryReader; }
    QVector<SAPField> &describedFields() override { return fields; }
    OneRow *outputRow() override;
    void outputRowReady() override;
    std::optional<QString> nextInputText() override;
    bool hostRunning() const override;
    void log(int level, const QString &text) override;
    void failRun() override { failRun(QString()); }
    void setExpectedRows(qint64 rows) override { expectedRows = rows; }
    QDateTime utcNow() const override;
    void windowFixed(const QJsonObject &mark) override;
    void keysBegin(const QStringList &fieldNames) override { beginKeys(fieldNames); }
    void keyReady(const QStringList &values) override { setKeyReady(values); }

    // Settings, named as their XML attributes and child elements; readersettings.h lists them.
    static constexpr qint32 minParallelReads = 1;
    static constexpr qint32 maxParallelReads = 16;
    static constexpr qint32 minConnections = ConnectionBudget::minConnections;
    static constexpr qint32 maxConnectionsLimit = ConnectionBudget::maxConnections;
    static constexpr qint32 maxConnectionsDefault = ConnectionBudget::defaultConnections;
    static constexpr qint32 minDeltaOverlap = 0;
    // A year of minutes: more is a full load in all but name.
    static constexpr qint32 maxDeltaOverlap = 525600;
#define ORVANTO_SAP_SETTING_MEMBER(kind, name, ...)                                                \
    SettingKind::kind::Value name = SettingKind::kind::initial(__VA_ARGS__);
    ORVANTO_SAP_READER_SETTINGS(ORVANTO_SAP_SETTING_MEMBER)
#undef ORVANTO_SAP_SETTING_MEMBER
    // The saved password text did not unseal and read as empty: a failed logon says so while
    // the password stays empty.
    bool passwordNotUnsealed = false;

    // What the host said of the coming incremental run, before initRun.
    IncrementalStart incrementalStart;
    // The mark of the run's window; empty until a run that reads changed rows only fixes one.
    QJsonObject incrementalMark;
    // The client's clock in UTC; null for the system clock.
    std::function<QDateTime()> utcClock;

    // The table's field descriptions, as the last describe left them (the panel's too).
    QVector<SAPField> fields;

private:
    // Requested by stop and by a failure, from any thread; cleared when a run starts. Made
    // before the connections whose waits it ends.
    StopSignal stop_;

public:
    // The connection the panel describes and counts over, and the first one of every run.
    SapConnection primaryReader{this};
    // Taken once at the start of a run; -1 while unknown.
    std::atomic<qint64> expectedRows{-1};

    // A new run in place of any earlier one; null (logged, run failed) when out of memory.
    ExtractionRun *startRun();
    // What a probe sees of the run going on, from any thread: its started readers (0 outside
    // a run or for a source without them).
    int startedReaders();
    // What tests and benchmarks see of the run going on; nothing outside a run. On the thread
    // that drives the run, or while it waits.
    std::optional<EngineProbe> runProbe();

private:
    // The row producers the host calls: the first plans the run, the others deliver a row.
    static bool planRun(ActionItem *action);
    static bool produceRow(ActionItem *action);

    // The run from its planning to close; null outside. Made, stopped and ended under
    // runMutex.
    std::unique_ptr<ExtractionRun> run;
    QMutex runMutex;
};
