#pragma once

#include "orvantocore_global.h"

#include <QWidget>

// Base of property panels. It has no meta-object of its own, so a panel's meta-object names
// QWidget as its super class.
class ORVANTOCORE_EXPORT UpdateClassWidget : public QWidget
{
public:
    explicit UpdateClassWidget(QWidget *parent = nullptr);
    ~UpdateClassWidget() override;

    // Tells the host that the action's properties changed.
    void propertiesChanged();

    virtual void updatePropertiesFromDisplay();
    virtual void refreshDisplayOfProperties();
    virtual void userModeChanged();
};
