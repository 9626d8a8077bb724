#include "saprfclibrary.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLibrary>
#include <QMutexLocker>

#include <atomic>
#include <type_traits>

namespace {

SAPRfcLibrary theLibrary;

static_assert(RfcEntryPoints::required == 17 && RfcEntryPoints::optional == 2);

void clearTable(SAPRfcLibrary &table)
{
#define ORVANTO_RFC_CLEAR(name) table.name = nullptr;
    ORVANTO_RFC_ENTRY_POINTS(ORVANTO_RFC_CLEAR, ORVANTO_RFC_CLEAR)
#undef ORVANTO_RFC_CLEAR
}

// Resolves every entry point into table. Fails, with the library unloaded again, the table
// left empty and the first missing name in table.missingEntryPoint, when a required one is
// missing: a library that lacks any of them is as good as no library, and none of its entry
// points may ever be called.
[[nodiscard]] bool loadRfcLibrary(const QString &path, SAPRfcLibrary &table)
{
    QLibrary library(path);
    if (!library.load())
        return false;

    // The mark of a bound table is published last, so it is resolved apart.
    RfcOpenConnectionFn open = nullptr;
    QString missing;
    auto note = [&missing](bool found, const char *name) {
        if (!found && missing.isEmpty())
            missing = QString::fromLatin1(name);
    };
#define ORVANTO_RFC_RESOLVE_REQUIRED(name)                                                         \
    if constexpr (std::is_same_v<name##Fn, RfcOpenConnectionFn>) {                                 \
        open = reinterpret_cast<RfcOpenConnectionFn>(library.resolve(#name));                      \
        note(open != nullptr, #name);                                                              \
    } else {                                                                                       \
        table.name = reinterpret_cast<name##Fn>(library.resolve(#name));                           \
        note(table.name != nullptr, #name);                                                        \
    }
#define ORVANTO_RFC_RESOLVE_OPTIONAL(name)                                                         \
    table.name = reinterpret_cast<name##Fn>(library.resolve(#name));
    ORVANTO_RFC_ENTRY_POINTS(ORVANTO_RFC_RESOLVE_REQUIRED, ORVANTO_RFC_RESOLVE_OPTIONAL)
#undef ORVANTO_RFC_RESOLVE_REQUIRED
#undef ORVANTO_RFC_RESOLVE_OPTIONAL

    table.missingEntryPoint = missing;
    if (!missing.isEmpty()) {
        clearTable(table);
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
    theLibrary.missingEntryPoint.clear();
    const QString path = rfcLibraryPath();
    if (!QFileInfo(path).isFile())
        return;
    // A failure leaves the table unbound; the next request tries again.
    (void)loadRfcLibrary(path, theLibrary);
}

Result ensureRfcLibrary()
{
    bindRfcLibrary();
    if (theLibrary.isBound())
        return Result::on();
    QString missing;
    {
        QMutexLocker locker(&theLibrary.bindMutex);
        missing = theLibrary.missingEntryPoint;
    }
    SapError error =
        plainError(QStringLiteral("\nERROR: Cannot load/find SAP DLL's:\nI am searching for '") +
                   rfcLibraryPath() +
                   QStringLiteral("'.\nPlease install (or update) Additional Components to "
                                  "access SAP first.\n"));
    if (!missing.isEmpty())
        error.notice = QStringLiteral("The SAP library at '%1' lacks the entry point %2.")
                           .arg(rfcLibraryPath(), missing);
    return Result::fail(error);
}
