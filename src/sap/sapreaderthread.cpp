/*
 * Opens, closes and fails the one RFC connection that a record holds. The function handle goes
 * before the connection, through dropFunction, which also forgets the block that belonged to it.
 * openConnection and failConnection return true for failure, and a failure that is no mere warning
 * is passed on to the owner through failRun.
 */
#include "sapreaderthread.h"

#include "connectionparameters.h"
#include "plugin/sapreader.h"
#include "saprfclibrary.h"
#include "saptext.h"

#include <mainui.h>

#include <QMutexLocker>

QMutex connectionOpenMutex;

SAPReaderThread::SAPReaderThread(SAPReader *owner) : QThread(nullptr), owner(owner)
{
    resetRecord(true);
}

SAPReaderThread::~SAPReaderThread()
{
    // Handles exist only once the library is bound, so their entry points are there.
    SAPRfcLibrary &rfc = sapRfcLibrary();
    if (functionHandle)
        rfc.RfcDestroyFunction(functionHandle, nullptr);
    if (connectionHandle)
        rfc.RfcCloseConnection(connectionHandle, nullptr);
    delete[] fieldOffsets;
}

// Only forgets pointers and frees nothing: the offsets, and the handles when alsoHandles is set,
// must have been released before, as closeConnection does. Without alsoHandles an open connection
// is kept for further use.
void SAPReaderThread::resetRecord(bool alsoHandles)
{
    fieldOffsets = nullptr;
    if (alsoHandles) {
        connectionHandle = nullptr;
        functionHandle = nullptr;
    }
    rowLength = 0;
    fieldNames.clear();
    columnIndices.clear();
    // Drains permits left from earlier use, so that the next acquire waits for a new release.
    nextBlockSemaphore.tryAcquire(nextBlockSemaphore.available());
    wakeSemaphore.tryAcquire(wakeSemaphore.available());
}

bool SAPReaderThread::openConnection(bool warnOnly)
{
    SAPRfcLibrary &rfc = sapRfcLibrary();
    if (!rfc.isBound() && ensureRfcLibrary(owner))
        return true;
    // A record holds one connection: one still open would be lost on the server side.
    dropFunction();
    if (connectionHandle) {
        rfc.RfcCloseConnection(connectionHandle, nullptr);
        connectionHandle = nullptr;
    }
    const ConnectionParameters parameters(*owner);
    RFC_ERROR_INFO error = {};

    // Held until the function returns, so the logging and failRun below run under it too; nothing
    // called from there may open a connection, because this mutex is not recursive and would
    // deadlock.
    QMutexLocker locker(&connectionOpenMutex);
    connectionHandle = rfc.RfcOpenConnection(parameters.entries(), parameters.count(), &error);
    if (connectionHandle)
        return false;

    const SapErrorTexts texts = sapErrorTexts(error);
    // A warning leaves the run going and only sets the owner's flag; the caller still gets true
    // and has to deal with the missing connection.
    if (warnOnly) {
        MainUI::addLog(
            2,
            QStringLiteral("WARNING: SAP connection error (%1:%2)").arg(texts.key, texts.message));
        owner->warningFlag = true;
    } else {
        MainUI::addLog(
            1, QStringLiteral("SAP connection error (%1:%2)").arg(texts.key, texts.message));
        owner->failRun();
    }
    return true;
}

// Can be called repeatedly, since each pointer is null once its object is released.
void SAPReaderThread::closeConnection()
{
    SAPRfcLibrary &rfc = sapRfcLibrary();
    dropFunction();
    if (connectionHandle) {
        rfc.RfcCloseConnection(connectionHandle, nullptr);
        connectionHandle = nullptr;
    }
    delete[] fieldOffsets;
    fieldOffsets = nullptr;
}

bool SAPReaderThread::failConnection(const RFC_ERROR_INFO &error, const QString &format)
{
    reportSapError(error, format);
    SAPRfcLibrary &rfc = sapRfcLibrary();
    // Unlike closeConnection, this path keeps fieldOffsets.
    dropFunction();
    if (connectionHandle) {
        rfc.RfcCloseConnection(connectionHandle, nullptr);
        connectionHandle = nullptr;
    }
    owner->failRun();
    return true;
}

void SAPReaderThread::dropFunction()
{
    if (functionHandle) {
        sapRfcLibrary().RfcDestroyFunction(functionHandle, nullptr);
        functionHandle = nullptr;
    }
    // The block belonged to the function.
    dataTable = nullptr;
    dataRowCount = 0;
}
