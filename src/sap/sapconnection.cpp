#include "sapconnection.h"

#include "connectionparameters.h"
#include "saperror.h"
#include "saprfclibrary.h"
#include "syncpoints.h"

#include <mainui.h>

#include <QMutexLocker>

QMutex connectionOpenMutex;

SapConnection::SapConnection(ConnectionOwner *owner) : owner_(owner) {}

SapConnection::~SapConnection()
{
    closeConnection();
}

Step SapConnection::ensureLibrary()
{
    if (sapRfcLibrary().isBound())
        return Step::Ok;
    return ensureRfcLibrary(*owner_);
}

Step SapConnection::openConnection(OnLogonFailure onFailure, RFC_ERROR_INFO *errorOut)
{
    if (ensureLibrary() != Step::Ok)
        return Step::Failed;
    // A record holds one connection: one still open would be lost on the server side.
    closeConnection();
    const ConnectionParameters parameters(owner_->logonSettings());
    RFC_ERROR_INFO error = {};

    QMutexLocker locker(&connectionOpenMutex);
    RFC_CONNECTION_HANDLE opened =
        sapRfcLibrary().RfcOpenConnection(parameters.entries(), parameters.count(), &error);
    if (opened) {
        QMutexLocker handleLock(&handleMutex_);
        connection_ = opened;
        return Step::Ok;
    }
    if (errorOut)
        *errorOut = error;

    if (onFailure == OnLogonFailure::Warn) {
        MainUI::addLog(2, sapError(error, QStringLiteral("WARNING: SAP connection error (%1:%2)"),
                                   ErrorSource::Logon)
                              .text);
        owner_->noteWarning();
    } else if (onFailure == OnLogonFailure::FailRun) {
        MainUI::addLog(
            1, sapError(error, QStringLiteral("SAP connection error (%1:%2)"), ErrorSource::Logon)
                   .text);
        owner_->failRun();
    }
    return Step::Failed;
}

Step SapConnection::logOn()
{
    RFC_ERROR_INFO error = {};
    if (openConnection(OnLogonFailure::Quiet, &error) == Step::Ok)
        return Step::Ok;
    if (!sapRfcLibrary().isBound())
        return Step::Failed; // already logged and failed
    const SapError failure =
        sapError(error, QStringLiteral("SAP connection error (%1:%2)"), ErrorSource::Logon);
    // Outside a run (the panel) nothing waits: the error is shown at once, as it always was.
    if (failure.retry == Retry::No || !owner_->runIsGoing()) {
        MainUI::addLog(1, failure.text);
        owner_->failRun();
        return Step::Failed;
    }
    return logOnAgain(owner_->retryPolicy(), error);
}

void SapConnection::cancelCall()
{
    SAPRfcLibrary &rfc = sapRfcLibrary();
    if (!rfc.isBound() || !rfc.RfcCancel)
        return;
    QMutexLocker lock(&handleMutex_);
    if (connection_) {
        RFC_ERROR_INFO error = {};
        rfc.RfcCancel(connection_, &error);
    }
}

void SapConnection::closeConnection()
{
    dropFunction();
    dropConnection();
}

Step SapConnection::failConnection(const RFC_ERROR_INFO &error, const QString &format)
{
    return failWith(sapError(error, format).text);
}

Step SapConnection::failWith(const QString &text)
{
    MainUI::addLog(1, text);
    closeConnection();
    owner_->failRun();
    return Step::Failed;
}

void SapConnection::wake()
{
    SyncPoints::release(wakeSemaphore, wakePermits);
}

void SapConnection::clearWakes()
{
    wakeSemaphore.tryAcquire(wakeSemaphore.available());
}

void SapConnection::dropFunction()
{
    // Handles exist only once the library is bound, so their entry points are there.
    if (function_) {
        sapRfcLibrary().RfcDestroyFunction(function_, nullptr);
        function_ = nullptr;
    }
    // The block belonged to the function.
    block = DataBlock{};
}

void SapConnection::dropConnection()
{
    QMutexLocker lock(&handleMutex_);
    if (connection_) {
        sapRfcLibrary().RfcCloseConnection(connection_, nullptr);
        connection_ = nullptr;
    }
}
