#pragma once

#include "xmlnode.h"

#include <QtPlugin>

class ActionItem;

// What a plug-in's root object offers the host. The host finds it through the root object's
// meta-cast under the interface id below.
class OrvantoPluginInterface
{
public:
    virtual ~OrvantoPluginInterface() = default;
    virtual ActionItem *createAction(int index, int flags) = 0;
    virtual void initialize() = 0;
    virtual double getVersion() = 0;
    virtual void *createToolWindow() = 0;
    virtual void *createDataFormat() = 0;
    virtual void *createFromNode(XMLNode node) = 0;
};

#define OrvantoPluginInterface_iid "OrvantoPluginInterface/1.0"
Q_DECLARE_INTERFACE(OrvantoPluginInterface, OrvantoPluginInterface_iid)
