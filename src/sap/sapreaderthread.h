#pragma once

#include "sapnwrfc_api.h"

#include <QList>
#include <QMutex>
#include <QSemaphore>
#include <QString>
#include <QStringList>
#include <QThread>

class SAPReader;

// Held around every RfcOpenConnection of every record in the process.
extern QMutex connectionOpenMutex;

// One RFC connection of a SAPReader: the connection and function handles, the DATA table of
// the last block and what is needed to cut its lines into columns. A started record reads its
// blocks on its own thread (run).
class SAPReaderThread : public QThread
{
public:
    static constexpr int lineBufferLength = 9000;

    explicit SAPReaderThread(SAPReader *owner);
    ~SAPReaderThread() override;

    void resetRecord(bool alsoHandles);
    // true when it failed
    bool openConnection(bool warnOnly);
    void closeConnection();
    // Reports the error, drops both handles and fails the run; always true.
    bool failConnection(const RFC_ERROR_INFO &error, const QString &format);

    // The conversations with the table-reading function module; true when they failed.
    bool describeTable(bool fillFields);
    // With failure given, a failed count is not logged but handed back there.
    int countRows(RFC_ERROR_INFO *failure = nullptr);
    void fillFieldsTable();
    bool readBlock();

    RFC_CONNECTION_HANDLE connectionHandle = nullptr;
    RFC_FUNCTION_HANDLE functionHandle = nullptr;
    RFC_TABLE_HANDLE dataTable = nullptr;
    SAPReader *owner = nullptr;
    QStringList fieldNames;
    SAP_UC lineBuffer[lineBufferLength];
    quint32 dataRowCount = 0;
    QSemaphore nextBlockSemaphore;
    QSemaphore wakeSemaphore;
    qint32 *fieldOffsets = nullptr;
    qint32 rowLength = 0;
    QList<int> columnIndices;

protected:
    // The reader loop of a started record.
    void run() override;

private:
    // fillFieldsTable that reports a FIELDS table it could not get; true when it failed.
    bool sendFieldNames();
    // The row filter as OPTIONS rows; true when it failed.
    bool sendFilter();
    // Appends one row per text to the one-column table `name` of the function; true, with
    // failureFormat logged, when the table cannot be obtained.
    bool appendTextRows(const char16_t *name, const QStringList &texts,
                        const QString &failureFormat);
    // Sleeps sleepTime seconds unless wakeSemaphore is released meanwhile.
    void waitBeforeRetry();
    // Destroys functionHandle and the tables that belong to it.
    void dropFunction();
};

// Logs the SAP error at level 1: the format filled with the error's key and message.
void reportSapError(const RFC_ERROR_INFO &error, QString format);
// Logs the rows of the function's RETURN table, if it has any, as SAP warnings.
void reportReturnTable(RFC_FUNCTION_HANDLE function);
