#pragma once

#include "engine/connectionbudget.h"
#include "plugin/readersettings.h"
#include "sap/connectionowner.h"
#include "sap/sapconnection.h"
#include "sap/sapfield.h"

#include <actionitem.h>

#include <QMutex>
#include <QString>
#include <QStringList>
#include <QVector>

#include <atomic>
#include <memory>

class ExtractionRun;

// The action "Download data from SAP": its settings (named as their XML attributes), what the
// host and the panel see of it, the primary connection and the run it is going through.
class SAPReader : public ActionItem, public ConnectionOwner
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

    // The host's run state; Idle when the action has no global parameters.
    int runState() const;
    // runState 5 and errorFlag.
    void failRun() override;
    // runState 2, errorFlag clear and no stop requested.
    bool runIsGoing() const override;
    // warningFlag.
    void noteWarning() override;
    // The logon settings, expanded now.
    LogonSettings logonSettings() const override;
    // nRetry and sleepTime.
    RetryPolicy retryPolicy() const override;

    // Settings, named as their XML attributes and child elements; readersettings.h lists them.
    static constexpr qint32 minParallelReads = 1;
    static constexpr qint32 maxParallelReads = 16;
    static constexpr qint32 minConnections = ConnectionBudget::minConnections;
    static constexpr qint32 maxConnectionsLimit = ConnectionBudget::maxConnections;
    static constexpr qint32 maxConnectionsDefault = ConnectionBudget::defaultConnections;
#define ORVANTO_SAP_SETTING_MEMBER(kind, name, ...)                                                \
    SettingKind::kind::Value name = SettingKind::kind::initial(__VA_ARGS__);
    ORVANTO_SAP_READER_SETTINGS(ORVANTO_SAP_SETTING_MEMBER)
#undef ORVANTO_SAP_SETTING_MEMBER

    // The table's field descriptions, as the last describe left them (the panel's too).
    QVector<SAPField> fields;
    // The connection the panel describes and counts over, and the first one of every run.
    SapConnection primaryReader{this};
    // Set by stop from any thread; cleared when a run starts.
    std::atomic<bool> stopRequested{false};
    // Taken once at the start of a run; -1 while unknown.
    std::atomic<qint64> expectedRows{-1};

    // The run from its planning to close; null outside. Made, woken and ended under runMutex.
    std::unique_ptr<ExtractionRun> run;
    QMutex runMutex;
    // A new run in place of any earlier one; null (logged, run failed) when out of memory.
    ExtractionRun *startRun();
};
