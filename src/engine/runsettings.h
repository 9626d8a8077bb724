#pragma once

#include <QString>
#include <QtGlobal>

class RunHost;

// The number settings of a run, read as they always were: a text that is not a number reads as
// 0. A text that is not a number, a negative number, or one beyond 32 bits (read as its low 32
// bits, or as 0) is most likely a typo that would silently change the extraction (no limit, no
// skip, blocks of one row), so it is read the same way but named in one warning. A blank text
// is left alone: it is how a user clears a field.
namespace RunSettings {

// maxExtractSize and sleepTime2: a base-10 64-bit number kept in its low 32 bits.
qint32 low32(const QString &text);
// rowSkips and rowCount: a base-10 unsigned 32-bit number.
quint32 unsigned32(const QString &text);
// The warning for a text that is not a number, is negative or says another number than readAs;
// notPositiveMeans says what a value of 0 or less does to the run.
void warnIfNotANumber(RunHost &host, const char *name, const QString &text, qint64 readAs,
                      const QString &notPositiveMeans = QString());

// Reading and warning in one.
qint32 readLow32(RunHost &host, const char *name, const QString &text,
                 const QString &notPositiveMeans = QString());
quint32 readUnsigned32(RunHost &host, const char *name, const QString &text,
                       const QString &notPositiveMeans = QString());
// The integer settings, which the graph stores as numbers: a negative one is named.
void warnIfNegative(RunHost &host, const char *name, qint32 value, const QString &means);

// The most rows ROWSKIPS can express: the function takes it as a signed 32-bit integer.
constexpr quint32 maxRowSkip = 0x7FFFFFFF;
// True when the text is a whole decimal number above maxRowSkip (of any length).
bool beyondRowSkips(const QString &text);
// The skip of the block after one of `rows` rows that started at `skip`; false, with next left
// alone, when ROWSKIPS cannot express it.
bool nextRowSkip(quint32 skip, quint32 rows, quint32 *next);
// Logs that the run cannot skip that many rows and fails it; always true.
bool failRowSkip(RunHost &host, const QString &what);

} // namespace RunSettings
