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

Step SapConnection::openConnection(OnLogonFailure onFailure)
{
    if (ensureLibrary() != Step::Ok)
        return Step::Failed;
    // A record holds one connection: one still open would be lost on the server side.
    closeConnection();
    const ConnectionParameters parameters(owner_->logonSettings());
    RFC_ERROR_INFO error = {};

    QMutexLocker locker(&connectionOpenMutex);
    connection_ =
        sapRfcLibrary().RfcOpenConnection(parameters.entries(), parameters.count(), &error);
    if (connection_)
        return Step::Ok;

    if (onFailure == OnLogonFailure::Warn) {
        MainUI::addLog(2, sapError(error, QStringLiteral("WARNING: SAP connection error (%1:%2)"),
                                   ErrorSource::Logon)
                              .text);
        owner_->noteWarning();
    } else {
        MainUI::addLog(
            1, sapError(error, QStringLiteral("SAP connection error (%1:%2)"), ErrorSource::Logon)
                   .text);
        owner_->failRun();
    }
    return Step::Failed;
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
    if (connection_) {
        sapRfcLibrary().RfcCloseConnection(connection_, nullptr);
        connection_ = nullptr;
    }
}
