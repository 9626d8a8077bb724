#pragma once

#include "result.h"

#include <QString>

class SapConnection;

// The server's offset from UTC in seconds, daylight saving included, from RFC_SYSTEM_INFO
// over the connection, which must be open. A library without RfcGetStructure (an old one)
// cannot read it and says so, naming `purpose`, what needs it.
Result readServerUtcOffset(SapConnection &connection, const QString &purpose,
                           qint32 &offsetSeconds);

// RFCTZONE ("18000-": seconds, the sign behind, daylight saving left out) and RFCDAYST ('X'
// adds an hour) as seconds; false for a text that is not such a number.
bool parseServerOffset(const QString &zone, const QString &daylight, qint32 &offsetSeconds);
