#pragma once

#include <QtGlobal>

// The two key words of password sealing that are not stored beside the cipher text. They come
// from the environment variable ORVANTO_SAP_SEAL_KEY (16 hexadecimal digits: k1 then k3, most
// significant digit first); unset or malformed, the built-in words apply.
struct SealKey
{
    quint32 k1 = 0;
    quint32 k3 = 0;

    static SealKey builtIn();
    // Read at every use, so a changed setting applies to the next sealing. A malformed value is
    // reported once as a warning (its text is never shown).
    static SealKey fromEnvironment();
    // Parses the setting's text; false when it is not exactly 16 hexadecimal digits.
    static bool parse(const QByteArray &text, SealKey *key);

    static constexpr const char *environmentVariable = "ORVANTO_SAP_SEAL_KEY";
};
