/*
 * Holds the pointers to the widgets and layouts of a settings panel with three tabs, and declares
 * the code that builds them. A caller creates the record, hands its panel to setupUi, and from
 * then on reaches each control through the member of the same record. The private steps build one
 * part each and share nothing but these pointers, so a step that uses a widget has to run after
 * the step that creates it.
 */
#pragma once

class QCheckBox;
class QComboBox;
class QGridLayout;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QScrollArea;
class QSpacerItem;
class QSpinBox;
class QTabWidget;
class QVBoxLayout;
class QWidget;

// The widgets of the SAP reader's property panel, built in code. The panel owns them through
// the parent chain; this record only points at them.
struct InterfaceActionSAPForm
{
    // None of the pointers has an initialiser, so their values mean nothing until setupUi has run.
    QVBoxLayout *verticalLayout;
    QTabWidget *tabWidget;

    QWidget *tab;
    QVBoxLayout *verticalLayout_2;
    QScrollArea *scrollArea;
    QWidget *scrollAreaWidgetContents;
    QGridLayout *gridLayout_5;
    QLabel *label;
    QLineEdit *leTableName;
    QGroupBox *groupBox_2;
    QVBoxLayout *verticalLayout_6;
    // Qt makes radio buttons with the same parent widget exclusive by default. A layout is not a
    // parent widget, so a button placed in a nested row still belongs to the group.
    QRadioButton *rbReadAll;
    QHBoxLayout *horizontalLayout_2;
    QRadioButton *rbReadSome;
    QPushButton *pbColumns;
    QRadioButton *rbReadFromPin;
    QHBoxLayout *horizontalLayout;
    QLabel *label_15;
    QComboBox *cmbColumnNames;
    QGroupBox *groupBox_3;
    QGridLayout *gridLayout_3;
    QLabel *label_8;
    QLineEdit *leRowSkip;
    QLabel *label_9;
    QLineEdit *leRowCount;
    QCheckBox *cbEmptyToNull;
    QCheckBox *cbTypedValues;
    QSpacerItem *verticalSpacer;

    QWidget *tab_2;
    QVBoxLayout *verticalLayout_5;
    QScrollArea *scrollArea_2;
    QWidget *scrollAreaWidgetContents_2;
    QVBoxLayout *verticalLayout_4;
    QLabel *labelDownload;
    QGroupBox *groupBox;
    QGridLayout *gridLayout;
    QLabel *label_2;
    QLineEdit *leHostName;
    QLabel *label_3;
    QLineEdit *leClient;
    QLabel *label_6;
    QLineEdit *leSystemNumber;
    QLabel *label_4;
    QLineEdit *leUser;
    QLabel *label_5;
    QLineEdit *lePassword;
    QLabel *label_13;
    QComboBox *cmbTrace;
    QLabel *label_7;
    QLineEdit *leLanguage;
    QLabel *label_14;
    QLineEdit *leRouter;
    QCheckBox *cbLoadBalancing;
    QLabel *label_17;
    QLineEdit *leSysID;
    QLabel *label_18;
    QLineEdit *leGroup;
    QGroupBox *groupBox_4;
    QGridLayout *gridLayout_4;
    QLabel *label_10;
    QComboBox *cmbAbap;
    QLabel *label_11;
    QLineEdit *leMaxExtract;
    QSpacerItem *horizontalSpacer;
    QLabel *label_16;
    QSpinBox *sbMaxChars;
    // The slot on_pbCopy_clicked is matched by object name, so the widget and the slot have to be
    // renamed together.
    QPushButton *pbCopy;
    QGroupBox *groupBox_6;
    QHBoxLayout *horizontalLayout_3;
    QLabel *label_21;
    // A line edit in spite of its prefix: its content is read as text, not through value() as with
    // sbSleep.
    QLineEdit *sbSleepW;
    QSpacerItem *horizontalSpacer_3;
    QGroupBox *groupBox_5;
    QGridLayout *gridLayout_2;
    QLabel *label_19;
    QSpinBox *sbNRetry;
    QSpacerItem *horizontalSpacer_2;
    QLabel *label_20;
    QSpinBox *sbSleep;
    QGroupBox *groupBox_7;
    QGridLayout *gridLayout_6;
    // PanelTooltips::apply finds this widget, and others such as sbParallelReads, by object name;
    // under another name it would silently get no tooltip.
    QCheckBox *cbKeyRanges;
    QLabel *label_22;
    QSpinBox *sbParallelReads;
    QCheckBox *cbConsistentRows;
    QSpinBox *sbMaxConnections;
    QSpacerItem *horizontalSpacer_4;
    QGroupBox *groupBox_8;
    QGridLayout *gridLayout_7;
    QLabel *label_23;
    QLineEdit *leDeltaFields;
    QLabel *label_24;
    QSpinBox *sbDeltaOverlap;
    QSpacerItem *verticalSpacer_2;

    QWidget *tab_3;
    QVBoxLayout *verticalLayout_3;
    QLabel *label_12;
    QPlainTextEdit *pteFilter;

    // Builds the whole tree into the panel and connects the panel's slots by name, last.
    void setupUi(QWidget *panel);
    // Every user-visible text; runs once, while building.
    void retranslateUi(QWidget *panel);

private:
    void setupStandardTab();
    void setupAdvancedTab();
    void setupChangedRowsGroup(QWidget *inner);
    void setupFilterTab();
    // Buddies and tab order link widgets that exist already, so these two steps depend on the tabs
    // being built.
    void setupBuddies();
    void setupTabOrder();
};
