/*
 * Turns any result of ensureRfcLibrary but Ok into true.
 */
#include "datalines.h"

#include "plugin/sapreader.h"

namespace DataLines {

bool libraryMissing(SAPReader *reader)
{
    return ensureRfcLibrary(*reader) != Step::Ok;
}

} // namespace DataLines
