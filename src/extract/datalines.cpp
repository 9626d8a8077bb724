#include "datalines.h"

namespace DataLines {

bool libraryMissing(SAPReader *reader)
{
    return ensureRfcLibrary(reader);
}

} // namespace DataLines
