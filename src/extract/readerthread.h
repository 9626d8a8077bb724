#pragma once

#include "sap/sapconnection.h"

#include <QList>
#include <QSemaphore>
#include <QStringList>
#include <QThread>

#include <memory>

class SAPReader;

// One reader of a run: a connection with the columns it reads and where they lie in its DATA
// line. A started reader reads its blocks on its own thread (run); the primary reader is
// driven by the thread that produces the rows.
class SAPReaderThread : public QThread, public SapConnection
{
public:
    explicit SAPReaderThread(SAPReader *owner);
    ~SAPReaderThread() override;

    // Empties the column lists and both semaphores; the handles stay as they are.
    void resetRecord();
    // closeConnection, and the field positions go too.
    void closeReader();

    SAPReader *reader = nullptr;
    QStringList fieldNames;
    QSemaphore nextBlockSemaphore;
    // n + 1 positions for the n fields of fieldNames: where each starts in the DATA line, and
    // the end of the last one.
    std::unique_ptr<qint32[]> fieldOffsets;
    qint32 rowLength = 0;
    QList<int> columnIndices;

protected:
    // The reader loop of a started reader.
    void run() override;
};
