#pragma once

#include "orvantocore_global.h"
#include "xmlnode.h"

#include <QString>

class ActionItem;

// A graph file, as far as one action goes: an XML file whose root is the action's element, or
// any root element with exactly one such child.
namespace GraphFile {
ORVANTOCORE_EXPORT XMLNode loadActionNode(const QString &path, const QString &typeName,
                                          QString *error);
ORVANTOCORE_EXPORT bool saveAction(const QString &path, ActionItem *action, QString *error);
// The action's element as saveXML writes it.
ORVANTOCORE_EXPORT QString actionXml(ActionItem *action);
} // namespace GraphFile
