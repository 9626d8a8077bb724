#pragma once

#include "ui/panel/interfaceactionsapform.h"

#include <updateclasswidget.h>

#include <QString>

class SAPReader;

// The property panel of one SAPReader: shows the action's settings and writes every edit
// straight back into them, telling the host about each change.
class Interface_ActionSAP : public UpdateClassWidget
{
    Q_OBJECT

public:
    Interface_ActionSAP(QWidget *parent, SAPReader *action);
    ~Interface_ActionSAP() override;

    void updatePropertiesFromDisplay() override;

    // The rich-text link that offers to install or to update the SAP components.
    static QString downloadText();

    InterfaceActionSAPForm form;
    SAPReader *action;
    bool isLoading;

private slots:
    void on_cbLoadBalancing_clicked(bool checked);
    void on_leTableName_textChanged(const QString &text);
    void on_leRouter_textChanged(const QString &text);
    void on_rbReadAll_clicked();
    void on_rbReadSome_clicked();
    void on_rbReadFromPin_clicked();
    void on_pbColumns_clicked();
    void on_cmbColumnNames_currentIndexChanged(int index);
    void on_cbEmptyToNull_clicked(bool checked);
    void on_leRowSkip_textChanged(const QString &text);
    void on_leRowCount_textChanged(const QString &text);
    void on_leSysID_textChanged(const QString &text);
    void on_leGroup_textChanged(const QString &text);
    void on_leHostName_textChanged(const QString &text);
    void on_leClient_textChanged(const QString &text);
    void on_leSystemNumber_textChanged(const QString &text);
    void on_leUser_textChanged(const QString &text);
    void on_lePassword_textChanged(const QString &text);
    void on_leLanguage_textChanged(const QString &text);
    void on_cmbTrace_currentIndexChanged(int index);
    void on_cmbAbap_editTextChanged(const QString &text);
    void on_leMaxExtract_textChanged(const QString &text);
    void on_sbMaxChars_valueChanged(int value);
    void on_sbNRetry_valueChanged(int value);
    void on_sbSleep_valueChanged(int value);
    void on_pbCopy_clicked();
    void on_sbSleepW_textChanged(const QString &text);
    void on_pteFilter_editingFinished();
    void on_labelDownload_linkActivated(const QString &link);
    void on_cbKeyRanges_clicked(bool checked);
    void on_sbParallelReads_valueChanged(int value);
    // Last, so that the slots before it keep their indices.
    void on_cbTypedValues_clicked(bool checked);
    void on_cbConsistentRows_clicked(bool checked);
    void on_sbMaxConnections_valueChanged(int value);
    void on_leDeltaFields_textChanged(const QString &text);
    void on_sbDeltaOverlap_valueChanged(int value);

private:
    // The common guard: false (nothing written) while loading or when the value is unchanged.
    bool store(QString &setting, const QString &value);
    bool store(qint32 &setting, qint32 value);
    void applyLoadBalancing(bool on);
    void applyKeyRanges(bool on);
    // The dynamic properties "inputProblem" (why a number field is framed in red, empty when
    // none is) and "inputProblemWidget" (its object name).
    void nameInputProblem();
    // The chooser shares the action's connection record with a run of the same action.
    bool refuseWhileRunning();
    void chooseColumns();
};
