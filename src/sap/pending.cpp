// Temporary definitions so that the library links while the RFC access is being written.
// Delete each one as its real definition lands.
#include "plugin/sapreader.h"

SAPReaderThread::SAPReaderThread(SAPReader *owner) : owner(owner) {}
SAPReaderThread::~SAPReaderThread() = default;
void SAPReaderThread::resetRecord(bool) {}
bool SAPReaderThread::openConnection(bool)
{
    return true;
}
void SAPReaderThread::closeConnection() {}
bool SAPReaderThread::failConnection(const RFC_ERROR_INFO &, const QString &)
{
    return true;
}
bool SAPReaderThread::describeTable(bool)
{
    return true;
}
int SAPReaderThread::countRows()
{
    return -1;
}
void SAPReaderThread::fillFieldsTable() {}
bool SAPReaderThread::readBlock()
{
    return true;
}
void reportSapError(const RFC_ERROR_INFO &, QString) {}
void reportReturnTable(RFC_FUNCTION_HANDLE) {}
