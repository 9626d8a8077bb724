#include "plugin/sapreader.h"
#include "rowbuffer.h"

#include <QMutexLocker>

namespace {

void wakeReaders(SAPReader *reader)
{
    for (qsizetype i = reader->readers.size() - 1; i >= 0; --i) {
        reader->readers[i]->nextBlockSemaphore.release(100);
        reader->readers[i]->wakeSemaphore.release(100);
    }
}

} // namespace

void SAPReader::stop()
{
    stopRequested = true;
    blocksReadySemaphore.release(1000);
    throttleSemaphore.release(1000);
    QMutexLocker lock(&readersMutex);
    wakeReaders(this);
    // Over one connection the primary reader is not in readers; its retry wait must end too.
    if (readers.isEmpty())
        primaryReader.wakeSemaphore.release(100);
}

bool SAPReader::close()
{
    ActionItem::close();
    QMutexLocker lock(&readersMutex);
    fields.clear();
    inputColumns.clear();
    primaryReader.closeConnection();
    RowBuffer::release(fieldStarts);
    fieldStarts = nullptr;
    cellBuffer = nullptr;
    if (!readers.isEmpty()) {
        stopRequested = true;
        wakeReaders(this);
        for (qsizetype i = 1; i < readers.size(); ++i) {
            readers[i]->wait();
            readers[i]->closeConnection();
            delete readers[i];
        }
        readers.clear();
    }
    return false;
}
