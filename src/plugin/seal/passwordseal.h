#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>

// The sealed form in which a password is written into a saved graph:
//   L (int32 LE, whole length) | k0 (uint32 LE) | k2 (uint32 LE) | cipher text (L - 12 bytes)
// where the cipher text is qCompress(UTF-8, 9), zero-padded to whole 16-byte blocks, enciphered
// block by block with NOEKEON under the key k0, k1, k2, k3.

// Milliseconds field of the wall clock when the library was loaded, then at the end of each
// sealing header; the k2 of the next sealing.
extern std::atomic<quint32> lastSealMilliseconds;

// Empty for an empty password.
QByteArray sealPassword(const QString &password);

// Results of unsealPassword.
enum class UnsealResult
{
    Ok = 0,        // also for no input at all: the password is then empty
    BadLength = 2, // L below 28 or more than the bytes given
    NoMemory = 3,
    NoData = 4 // nothing came out of the decompression: wrong key or damaged data
};

// Fills password only on UnsealResult::Ok; bytes beyond L are ignored.
[[nodiscard]] UnsealResult unsealPassword(const unsigned char *bytes, int count, QString &password);

// Milliseconds field (0 to 999) of the current wall-clock time.
quint32 wallClockMilliseconds();
