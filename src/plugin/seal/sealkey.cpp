/*
 * Supplies the two fixed key words, from the environment or from built-in constants. A lookup
 * reads the variable afresh, parses it, and falls back to the constants when it is empty or
 * malformed. The only state kept is the last malformed value reported, guarded by a mutex so that
 * concurrent lookups can share it.
 */
#include "plugin/seal/sealkey.h"

#include <mainui.h>

#include <QByteArray>
#include <QMutex>

namespace {

// Graphs sealed before the key became a setting were sealed under these words.
constexpr quint32 builtInK1 = 0x6B3F91D2;
constexpr quint32 builtInK3 = 0xA45C07E9;

// Writes the word only when every character is a hexadecimal digit. It does not check the length:
// parse passes exactly 8 digits, which fill 32 bits.
bool parseWord(const QByteArray &digits, quint32 *word)
{
    quint32 value = 0;
    for (char c : digits) {
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return false;
        value = value << 4 | quint32(digit);
    }
    *word = value;
    return true;
}

// Which malformed value was last reported, so that loading a graph full of actions warns once.
QMutex reportedMutex;
QByteArray reportedMalformed;

void reportMalformed(const QByteArray &value)
{
    {
        // The lock covers only the comparison and the update; it is released before logging, so
        // other threads do not wait on the log. A different malformed value is reported again.
        QMutexLocker lock(&reportedMutex);
        if (value == reportedMalformed)
            return;
        reportedMalformed = value;
    }
    MainUI::addLog(2, QStringLiteral("%1 is not 16 hexadecimal digits; passwords are sealed with "
                                     "the built-in key")
                          .arg(QLatin1String(SealKey::environmentVariable)));
}

} // namespace

SealKey SealKey::builtIn()
{
    return SealKey{builtInK1, builtInK3};
}

std::optional<SealKey> SealKey::parse(const QByteArray &text)
{
    // Surrounding white space is dropped before the length check, so a trailing newline does no
    // harm.
    const QByteArray digits = text.trimmed();
    SealKey parsed;
    if (digits.size() != 16 || !parseWord(digits.left(8), &parsed.k1) ||
        !parseWord(digits.mid(8), &parsed.k3))
        return std::nullopt;
    return parsed;
}

SealKey SealKey::fromEnvironment()
{
    const QByteArray value = qgetenv(environmentVariable);
    if (value.isEmpty())
        return builtIn();
    if (const std::optional<SealKey> key = parse(value))
        return *key;
    reportMalformed(value);
    return builtIn();
}
