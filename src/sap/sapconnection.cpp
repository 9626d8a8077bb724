#include "sapconnection.h"

#include "connectionparameters.h"
#include "saperror.h"
#include "saprfclibrary.h"

#include <QMutexLocker>

QMutex connectionOpenMutex;

SapConnection::SapConnection(ConnectionOwner *owner)
    : owner_(owner), retryWait_(owner->stopSignal())
{}

SapConnection::~SapConnection()
{
    closeConnection();
}

Result SapConnection::ensureLibrary()
{
    if (sapRfcLibrary().isBound())
        return Result::on();
    return ensureRfcLibrary();
}

Result SapConnection::openConnection()
{
    if (Result library = ensureLibrary(); library.ended())
        return library;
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
        return Result::on();
    }
    return Result::fail(
        sapError(error, QStringLiteral("SAP connection error (%1:%2)"), ErrorSource::Logon));
}

Result SapConnection::logOn(const GiveUpOn &giveUpOn)
{
    Result opened = openConnection();
    // Without a library, or outside a run (the panel), nothing waits: the error is shown at
    // once, as it always was.
    if (opened.goesOn() || !sapRfcLibrary().isBound() || !opened.retryable() ||
        !owner_->runIsGoing())
        return opened;
    return logOnAgain(owner_->retryPolicy(), std::move(opened), giveUpOn);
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

Result SapConnection::failConnection(const RFC_ERROR_INFO &error, const QString &format)
{
    closeConnection();
    return Result::fail(sapError(error, format));
}

void SapConnection::dropFunction()
{
    // Handles exist only once the library is bound, so their entry points are there.
    if (function_) {
        sapRfcLibrary().RfcDestroyFunction(function_, nullptr);
        function_ = nullptr;
    }
    // The block belonged to the function.
    block_ = DataBlock{};
}

void SapConnection::dropConnection()
{
    QMutexLocker lock(&handleMutex_);
    if (connection_) {
        sapRfcLibrary().RfcCloseConnection(connection_, nullptr);
        connection_ = nullptr;
    }
}
