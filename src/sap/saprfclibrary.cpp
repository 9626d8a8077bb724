#include "saprfclibrary.h"

#include "plugin/sapreader.h"

#include <mainui.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QLibrary>
#include <QMutexLocker>

#include <atomic>

namespace {

SAPRfcLibrary theLibrary;

// The entry points after RfcOpenConnection, in table order.
#define SAP_RFC_FURTHER_ENTRY_POINTS(X)                                                            \
    X(RfcGetFunctionDesc)                                                                          \
    X(RfcCreateFunction)                                                                           \
    X(RfcSetChars)                                                                                 \
    X(RfcAppendNewRow)                                                                             \
    X(RfcSetCharsByIndex)                                                                          \
    X(RfcGetInt)                                                                                   \
    X(RfcSetInt)                                                                                   \
    X(RfcInvoke)                                                                                   \
    X(RfcGetCharsByIndex)                                                                          \
    X(RfcCloseConnection)                                                                          \
    X(RfcGetTable)                                                                                 \
    X(RfcGetRowCount)                                                                              \
    X(RfcMoveTo)                                                                                   \
    X(RfcGetCurrentRow)                                                                            \
    X(RfcGetChars)                                                                                 \
    X(RfcDestroyFunction)

// Resolves every entry point into table. Returns false, with the library unloaded again and the
// table left empty, when one of them is missing: a library that lacks any of them is as good as
// no library, and none of its entry points may ever be called.
bool loadRfcLibrary(const QString &path, SAPRfcLibrary &table)
{
    QLibrary library(path);
    if (!library.load())
        return false;

    const auto open = reinterpret_cast<RfcOpenConnectionFn>(library.resolve("RfcOpenConnection"));
    bool complete = open != nullptr;
#define SAP_RFC_RESOLVE(name)                                                                      \
    table.name = reinterpret_cast<name##Fn>(library.resolve(#name));                               \
    complete = complete && table.name;
    SAP_RFC_FURTHER_ENTRY_POINTS(SAP_RFC_RESOLVE)
#undef SAP_RFC_RESOLVE

    if (!complete) {
#define SAP_RFC_CLEAR(name) table.name = nullptr;
        SAP_RFC_FURTHER_ENTRY_POINTS(SAP_RFC_CLEAR)
#undef SAP_RFC_CLEAR
        library.unload();
        return false;
    }
    // Published last: a thread that sees it set sees the whole table. The library stays loaded
    // for the rest of the process; its handle is not needed any more.
    std::atomic_ref<RfcOpenConnectionFn>(table.RfcOpenConnection)
        .store(open, std::memory_order_release);
    return true;
}

} // namespace

bool SAPRfcLibrary::isBound() const
{
    // Only ever loaded here; the store is in loadRfcLibrary.
    return std::atomic_ref<RfcOpenConnectionFn>(
               const_cast<RfcOpenConnectionFn &>(RfcOpenConnection))
               .load(std::memory_order_acquire) != nullptr;
}

SAPRfcLibrary &sapRfcLibrary()
{
    return theLibrary;
}

QString rfcLibraryFileName()
{
#if defined(Q_OS_WIN)
    return QStringLiteral("sapnwrfc.dll");
#elif defined(Q_OS_MACOS)
    return QStringLiteral("libsapnwrfc.dylib");
#else
    return QStringLiteral("libsapnwrfc.so");
#endif
}

QString rfcLibraryPath()
{
    return QCoreApplication::applicationDirPath() + QLatin1Char('/') + rfcLibraryFileName();
}

void bindRfcLibrary()
{
    QMutexLocker locker(&theLibrary.bindMutex);
    if (theLibrary.isBound())
        return;
    const QString path = rfcLibraryPath();
    if (!QFileInfo(path).isFile())
        return;
    loadRfcLibrary(path, theLibrary);
}

bool ensureRfcLibrary(SAPReader *action)
{
    bindRfcLibrary();
    if (theLibrary.isBound())
        return false;
    MainUI::addLog(1, QStringLiteral("\nERROR: Cannot load/find SAP DLL's:\nI am searching for '") +
                          rfcLibraryPath() +
                          QStringLiteral("'.\nPlease install (or update) Additional Components to "
                                         "access SAP first.\n"));
    action->failRun();
    return true;
}
