/*
 * Gives property panels do-nothing hooks to override and passes a panel's report of changed
 * properties on to the backend of MainUI.
 */
#include "updateclasswidget.h"

#include "mainui.h"

UpdateClassWidget::UpdateClassWidget(QWidget *parent) : QWidget(parent) {}

UpdateClassWidget::~UpdateClassWidget() = default;

void UpdateClassWidget::propertiesChanged()
{
    MainUI::backend()->propertiesChanged(this);
}

void UpdateClassWidget::updatePropertiesFromDisplay() {}
void UpdateClassWidget::refreshDisplayOfProperties() {}
void UpdateClassWidget::userModeChanged() {}
