/*
 * Offers the host a single action, a reader built from an empty element without global parameters,
 * and answers null for tool windows, data formats and nodes.
 */
#include "plugin/myorvantopluginsap.h"

#include "plugin/sapreader.h"

MyOrvantoPluginSAP::~MyOrvantoPluginSAP() = default;

ActionItem *MyOrvantoPluginSAP::createAction(int index, int)
{
    if (index != 0)
        return nullptr;
    // Nothing may escape into the host, not even a failed allocation.
    try {
        return new SAPReader(XMLNode::emptyNode(), nullptr);
    } catch (...) {
        // The same answer as for an unknown index.
        return nullptr;
    }
}

void MyOrvantoPluginSAP::initialize() {}

double MyOrvantoPluginSAP::getVersion()
{
    return 3.95;
}

void *MyOrvantoPluginSAP::createToolWindow()
{
    return nullptr;
}

void *MyOrvantoPluginSAP::createDataFormat()
{
    return nullptr;
}

void *MyOrvantoPluginSAP::createFromNode(XMLNode)
{
    return nullptr;
}
