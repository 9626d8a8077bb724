/*
 * Builds the field selection dialog in code: caption, row count and row size on top, the table in
 * the middle, the buttons below. setupUi creates and names the widgets, then sets their texts and
 * finally connects the slots by those names. The dialog itself attaches the table's model and
 * replaces the row size text afterwards.
 */
#include "interfaceselectfieldsform.h"

#include "ui/table/mytable.h"

#include <QCoreApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>

// Grows sideways only, which pushes its neighbours apart. The layout it is added to takes
// ownership.
static QSpacerItem *newSpacer()
{
    return new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum);
}

// Hands back the object with its type kept, so creating, naming and assigning fit in one
// expression. It serves layouts as well as widgets.
template <typename Widget> static Widget *named(Widget *widget, const char *name)
{
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

void InterfaceSelectFieldsForm::setupUi(QDialog *dialog)
{
    // A name the caller has already given is kept.
    if (dialog->objectName().isEmpty())
        dialog->setObjectName(QStringLiteral("InterfaceSelectFields"));
    dialog->resize(636, 365);

    verticalLayout = named(new QVBoxLayout(dialog), "verticalLayout");
    verticalLayout->setSpacing(6);
    verticalLayout->setContentsMargins(11, 11, 11, 11);

    // Made without a parent; addLayout below hands it over to the vertical layout.
    horizontalLayout = named(new QHBoxLayout(), "horizontalLayout");
    horizontalLayout->setSpacing(6);
    label = named(new QLabel(dialog), "label");
    horizontalLayout->addWidget(label);
    horizontalSpacer = newSpacer();
    horizontalLayout->addItem(horizontalSpacer);
    lblRowCount = named(new QLabel(dialog), "lblRowCount");
    horizontalLayout->addWidget(lblRowCount);
    horizontalSpacer_2 = newSpacer();
    horizontalLayout->addItem(horizontalSpacer_2);
    labelRowSize = named(new QLabel(dialog), "labelRowSize");
    horizontalLayout->addWidget(labelRowSize);
    verticalLayout->addLayout(horizontalLayout);

    tableView = named(new MyTable(dialog), "tableView");
    verticalLayout->addWidget(tableView);

    horizontalLayout_2 = named(new QHBoxLayout(), "horizontalLayout_2");
    horizontalLayout_2->setSpacing(6);
    pbCheck = named(new QPushButton(dialog), "pbCheck");
    horizontalLayout_2->addWidget(pbCheck);
    pbUncheck = named(new QPushButton(dialog), "pbUncheck");
    horizontalLayout_2->addWidget(pbUncheck);
    horizontalSpacer_3 = newSpacer();
    horizontalLayout_2->addItem(horizontalSpacer_3);
    pbCopy = named(new QPushButton(dialog), "pbCopy");
    horizontalLayout_2->addWidget(pbCopy);
    horizontalSpacer_4 = newSpacer();
    horizontalLayout_2->addItem(horizontalSpacer_4);
    pbOk = named(new QPushButton(dialog), "pbOk");
    horizontalLayout_2->addWidget(pbOk);
    pbCancel = named(new QPushButton(dialog), "pbCancel");
    horizontalLayout_2->addWidget(pbCancel);
    verticalLayout->addLayout(horizontalLayout_2);

    retranslateUi(dialog);
    // Connects by slot name: on_pbOk_clicked gets the clicked signal of the child named pbOk. It
    // runs last because it finds only children that already exist and have their names. Renaming a
    // widget without its slot still compiles but loses the connection.
    QMetaObject::connectSlotsByName(dialog);
}

void InterfaceSelectFieldsForm::retranslateUi(QDialog *dialog)
{
    const char *context = "InterfaceSelectFields";
    dialog->setWindowTitle(QCoreApplication::translate(context, "InterfaceSelectFields"));
    label->setText(QCoreApplication::translate(context, "Select Fields to Extract:"));
    lblRowCount->setText(QString());
    // A placeholder: updateRowSize puts the real sum here while the dialog is being constructed.
    labelRowSize->setText(QCoreApplication::translate(context, "Row Size: 10 chars"));
    pbCheck->setText(QCoreApplication::translate(context, "Check"));
    pbUncheck->setText(QCoreApplication::translate(context, "UnCheck"));
    pbCopy->setText(QCoreApplication::translate(context, "Copy"));
    pbOk->setText(QCoreApplication::translate(context, "Ok"));
    pbCancel->setText(QCoreApplication::translate(context, "Cancel"));
}
