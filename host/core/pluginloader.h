#pragma once

#include "orvantocore_global.h"

#include <QLibrary>
#include <QString>

class OrvantoPluginInterface;
class QObject;

// Loads a plug-in library the way the host always has: the library must export the Qt plug-in
// entry points, its verification text must be the host's own, and its root object must offer
// the interface "OrvantoPluginInterface/1.0".
class ORVANTOCORE_EXPORT PluginLoader
{
public:
    explicit PluginLoader(const QString &fileName);
    ~PluginLoader();

    bool load();
    QString errorString() const { return error; }
    QObject *rootObject() const;
    OrvantoPluginInterface *pluginInterface() const;

    // The text that a plug-in built for this host reports.
    static const char *hostVerificationText();
    // build/bin/plugins/libOrvantoPluginSAP.so beside the program.
    static QString defaultPluginPath();

private:
    QLibrary library;
    QString error;
    using InstanceFn = QObject *(*)();
    InstanceFn instance = nullptr;
};
