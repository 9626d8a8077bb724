#pragma once

class MyTable;
class QDialog;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QSpacerItem;
class QVBoxLayout;

// The widgets of the field selection dialog, built in code. The object names are what the
// dialog's slots are connected by.
struct InterfaceSelectFieldsForm
{
    QVBoxLayout *verticalLayout = nullptr;
    QHBoxLayout *horizontalLayout = nullptr;
    QLabel *label = nullptr;
    QSpacerItem *horizontalSpacer = nullptr;
    QLabel *lblRowCount = nullptr;
    QSpacerItem *horizontalSpacer_2 = nullptr;
    QLabel *labelRowSize = nullptr;
    MyTable *tableView = nullptr;
    QHBoxLayout *horizontalLayout_2 = nullptr;
    QPushButton *pbCheck = nullptr;
    QPushButton *pbUncheck = nullptr;
    QSpacerItem *horizontalSpacer_3 = nullptr;
    QPushButton *pbCopy = nullptr;
    QSpacerItem *horizontalSpacer_4 = nullptr;
    QPushButton *pbOk = nullptr;
    QPushButton *pbCancel = nullptr;

    // Builds the widgets into the dialog, sets their texts and connects the dialog's slots.
    void setupUi(QDialog *dialog);
    void retranslateUi(QDialog *dialog);
};
