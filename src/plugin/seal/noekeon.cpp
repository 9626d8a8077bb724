/*
 * Implements a 128-bit block cipher on four 32-bit words, changed in place. Both directions share
 * one round function: theta mixes the words and adds the key, pi1 and pi2 rotate words around the
 * nonlinear gamma, and a lone theta closes the run. Decryption feeds the constants in reverse
 * order, through the other constant parameter. No state is kept between calls, and chaining blocks
 * is left to the caller.
 */
#include "plugin/seal/noekeon.h"

namespace Noekeon {
namespace {

constexpr int rounds = 16;

// Needs n from 1 to 31: with 0 the right shift would be by 32, which is undefined for a 32-bit
// value.
constexpr quint32 rotl(quint32 v, int n)
{
    return (v << n) | (v >> (32 - n));
}

constexpr quint32 rotr(quint32 v, int n)
{
    return (v >> n) | (v << (32 - n));
}

// The round constants: 0x80 doubled in GF(2^8) modulo 0x11B, one more than the rounds for the
// output step.
constexpr std::array<quint32, rounds + 1> roundConstants = [] {
    std::array<quint32, rounds + 1> c{};
    quint32 v = 0x80;
    for (auto &constant : c) {
        // Stored before doubling, so entry 0 is 0x80 itself; 0x80 then shifts to 0x100, and the
        // XOR with 0x11B gives 0x1B for entry 1.
        constant = v;
        v = (v & 0x80) ? ((v << 1) ^ 0x11B) : (v << 1);
    }
    return c;
}();
static_assert(roundConstants[1] == 0x1B && roundConstants[rounds] == 0xD4);

void theta(const Words &key, Words &a)
{
    quint32 t = a[0] ^ a[2];
    t ^= rotr(t, 8) ^ rotl(t, 8);
    a[1] ^= t;
    a[3] ^= t;
    for (int i = 0; i < 4; ++i)
        a[i] ^= key[i];
    t = a[1] ^ a[3];
    t ^= rotr(t, 8) ^ rotl(t, 8);
    a[0] ^= t;
    a[2] ^= t;
}

void pi1(Words &a)
{
    a[1] = rotl(a[1], 1);
    a[2] = rotl(a[2], 5);
    a[3] = rotl(a[3], 2);
}

void pi2(Words &a)
{
    a[1] = rotr(a[1], 1);
    a[2] = rotr(a[2], 5);
    a[3] = rotr(a[3], 2);
}

// Its own inverse, which is why encryption and decryption can both use it unchanged; pi2 likewise
// undoes the rotations of pi1.
void gamma(Words &a)
{
    a[1] ^= ~a[3] & ~a[2];
    a[0] ^= a[2] & a[1];
    std::swap(a[0], a[3]);
    a[2] ^= a[0] ^ a[1] ^ a[3];
    a[1] ^= ~a[3] & ~a[2];
    a[0] ^= a[2] & a[1];
}

void round(const Words &key, Words &state, quint32 constant1, quint32 constant2)
{
    // Encryption passes its constant here, before theta, and decryption passes its own after
    // theta; the unused one is 0 and changes nothing.
    state[0] ^= constant1;
    theta(key, state);
    state[0] ^= constant2;
    pi1(state);
    gamma(state);
    pi2(state);
}

} // namespace

void encryptBlock(const Words &key, Words &block)
{
    for (int i = 0; i < rounds; ++i)
        round(key, block, roundConstants[size_t(i)], 0);
    block[0] ^= roundConstants[rounds];
    theta(key, block);
}

void decryptBlock(const Words &key, Words &block)
{
    // Decryption runs on Theta of the key under the null vector, so it works on a copy.
    Words workingKey = key;
    theta(Words{}, workingKey);
    for (int i = rounds; i > 0; --i)
        round(workingKey, block, 0, roundConstants[size_t(i)]);
    theta(workingKey, block);
    block[0] ^= roundConstants[0];
}

Words wordsFromBytes(const unsigned char *bytes)
{
    Words w;
    for (int i = 0; i < 4; ++i) {
        const unsigned char *b = bytes + 4 * i;
        // Bytes 01 02 03 04 become 0x01020304. The casts come before the shifts so that a high
        // byte of 0x80 or more does not overflow a signed int.
        w[size_t(i)] = quint32(b[0]) << 24 | quint32(b[1]) << 16 | quint32(b[2]) << 8 | b[3];
    }
    return w;
}

void wordsToBytes(const Words &words, unsigned char *bytes)
{
    for (int i = 0; i < 4; ++i) {
        const quint32 v = words[size_t(i)];
        unsigned char *b = bytes + 4 * i;
        b[0] = uchar(v >> 24);
        b[1] = uchar(v >> 16);
        b[2] = uchar(v >> 8);
        b[3] = uchar(v);
    }
}

} // namespace Noekeon
