#pragma once

#include <QtGlobal>

#include <array>

// The NOEKEON block cipher in direct-key mode: the 128-bit key is the working key itself.
// A block and a key are four 32-bit words; a byte string maps onto them most significant byte
// first.
namespace Noekeon {

using Words = std::array<quint32, 4>;

void encryptBlock(const Words &key, Words &block);
void decryptBlock(const Words &key, Words &block);

// Reads and writes the 16 bytes of one block, byte 0 the most significant of word 0.
Words wordsFromBytes(const unsigned char *bytes);
void wordsToBytes(const Words &words, unsigned char *bytes);

} // namespace Noekeon
