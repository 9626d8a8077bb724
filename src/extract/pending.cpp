// Temporary definitions so that the library links while the extraction is being written.
// Delete each one as its real definition lands.
#include "plugin/sapreader.h"

void SAPReader::initRun() {}
void SAPReader::stop() {}
bool SAPReader::close()
{
    ActionItem::close();
    return false;
}
void SAPReaderThread::run() {}
