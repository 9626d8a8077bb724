/*
 * Loads a plug-in library and admits it in steps: the file exists, it loads, both entry points are
 * there, the verification text matches, and the root object offers the interface. Each failed step
 * sets its own error text and returns false. The stored entry point is set only after the last
 * step, so rootObject() and pluginInterface() give null until load() has succeeded.
 */
#include "pluginloader.h"

#include "orvantoplugininterface.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QObject>

#include <cstring>

namespace {
// Compared byte for byte with the plug-in's text, so any change here, even to a line break, shuts
// out plug-ins that report the present one.
const char verificationText[] = "pattern=QT_PLUGIN_VERIFICATION_DATA\nversion=4.8.7\ndebug=false\n"
                                "buildkey=Windows x64 msvc release full-config";
}

PluginLoader::PluginLoader(const QString &fileName) : library(fileName) {}

// The library stays loaded: actions made by the plug-in may outlive the loader.
PluginLoader::~PluginLoader() = default;

const char *PluginLoader::hostVerificationText()
{
    return verificationText;
}

QString PluginLoader::defaultPluginPath()
{
    // Based on the program's folder, so the working directory does not matter.
    return QCoreApplication::applicationDirPath() +
           QStringLiteral("/plugins/libOrvantoPluginSAP.so");
}

bool PluginLoader::load()
{
    // Forgets an earlier success, so a failed repeat does not leave the old entry point in use.
    instance = nullptr;
    const QString name = library.fileName();
    if (!QFileInfo::exists(name)) {
        error = QStringLiteral("cannot load plug-in '%1': no such file").arg(name);
        return false;
    }
    if (!library.load()) {
        error = QStringLiteral("cannot load plug-in '%1': not a loadable library (%2)")
                    .arg(name, library.errorString());
        return false;
    }
    using VerificationFn = const char *(*)();
    auto verification =
        reinterpret_cast<VerificationFn>(library.resolve("qt_plugin_query_verification_data"));
    auto root = reinterpret_cast<InstanceFn>(library.resolve("qt_plugin_instance"));
    // The message names the missing symbol; if both are missing, it names the verification one.
    if (!verification || !root) {
        error = QStringLiteral("cannot load plug-in '%1': it is not a plug-in (no %2)")
                    .arg(name, QLatin1String(verification ? "qt_plugin_instance"
                                                          : "qt_plugin_query_verification_data"));
        return false;
    }
    // Asked before root() is called, so that a plug-in with a different text is turned away
    // without its root object being requested.
    const char *text = verification();
    if (!text || std::strcmp(text, verificationText) != 0) {
        error = QStringLiteral("cannot load plug-in '%1': its verification text differs from the "
                               "host's, it was built for another host (it reports \"%2\")")
                    .arg(name, QString::fromLatin1(text ? text : "").replace(u'\n', u' '));
        return false;
    }
    QObject *object = root();
    if (!object) {
        error = QStringLiteral("cannot load plug-in '%1': it gave no root object").arg(name);
        return false;
    }
    // The interface is looked up by its id string, which the plug-in must spell exactly the same.
    if (!object->qt_metacast(OrvantoPluginInterface_iid)) {
        error = QStringLiteral("cannot load plug-in '%1': its root object does not offer %2")
                    .arg(name, QLatin1String(OrvantoPluginInterface_iid));
        return false;
    }
    instance = root;
    error.clear();
    return true;
}

QObject *PluginLoader::rootObject() const
{
    return instance ? instance() : nullptr;
}

OrvantoPluginInterface *PluginLoader::pluginInterface() const
{
    // The entry point is called anew on each request; no object pointer is kept here.
    QObject *object = rootObject();
    // qt_metacast returns the address of the interface part as void *, which need not equal the
    // QObject's address. So the cast must start from its result, not from object.
    return object ? static_cast<OrvantoPluginInterface *>(
                        object->qt_metacast(OrvantoPluginInterface_iid))
                  : nullptr;
}
