/*
 * Builds, empties and closes the record of one reader.
 */
#include "readerthread.h"

#include "plugin/sapreader.h"

SAPReaderThread::SAPReaderThread(SAPReader *owner)
    : QThread(nullptr), SapConnection(owner), reader(owner)
{}

SAPReaderThread::~SAPReaderThread() = default;

void SAPReaderThread::resetRecord()
{
    fieldOffsets.reset();
    rowLength = 0;
    fieldNames.clear();
    columnIndices.clear();
    // Takes back leftover permits without blocking, so that an old one cannot let the loop read a
    // block unasked.
    nextBlockSemaphore.tryAcquire(nextBlockSemaphore.available());
    clearWakes();
}

void SAPReaderThread::closeReader()
{
    closeConnection();
    fieldOffsets.reset();
}
