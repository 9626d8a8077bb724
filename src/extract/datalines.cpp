#include "datalines.h"

#include "plugin/sapreader.h"

#include <mainui.h>

namespace DataLines {

bool libraryMissing(SAPReader *reader)
{
    MainUI::addLog(1, QStringLiteral("SAP Extraction: the RFC library is not bound yet."));
    reader->failRun();
    return true;
}

void read(RFC_TABLE_HANDLE, unsigned, SAP_UC *) {}

} // namespace DataLines
