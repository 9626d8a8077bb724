// The two functions through which the host's plug-in loader first meets the library.
#include "plugin/myorvantopluginsap.h"

#include <QPointer>
#include <QtGlobal>

namespace {

// Holds the root object through a guarded pointer, so a root object the host deleted is made
// anew on the next request; whatever is still alive goes with the library.
struct RootObjectHolder
{
    QPointer<QObject> object;
    ~RootObjectHolder() { delete object.data(); }
};

RootObjectHolder &rootObjectHolder()
{
    static RootObjectHolder holder;
    return holder;
}

const char verificationData[] = "pattern=QT_PLUGIN_VERIFICATION_DATA\nversion=4.8.7\ndebug=false\n"
                                "buildkey=Windows x64 msvc release full-config";

} // namespace

extern "C" Q_DECL_EXPORT QObject *qt_plugin_instance()
{
    RootObjectHolder &holder = rootObjectHolder();
    if (holder.object.isNull()) {
        try {
            holder.object = new MyOrvantoPluginSAP;
        } catch (...) {
            return nullptr;
        }
    }
    return holder.object.data();
}

extern "C" Q_DECL_EXPORT const char *qt_plugin_query_verification_data()
{
    return verificationData;
}
