#pragma once

#include <orvantoplugininterface.h>

#include <QObject>

// The plug-in's root object: the host asks it for the actions the plug-in offers.
class MyOrvantoPluginSAP : public QObject, public OrvantoPluginInterface
{
    Q_OBJECT
    Q_INTERFACES(OrvantoPluginInterface)

public:
    MyOrvantoPluginSAP() = default;
    ~MyOrvantoPluginSAP() override;

    // Index 0 is the SAP reader with default settings; there is no other action.
    ActionItem *createAction(int index, int flags) override;
    void initialize() override;
    double getVersion() override;
    void *createToolWindow() override;
    void *createDataFormat() override;
    void *createFromNode(XMLNode node) override;
};
