#pragma once

#include <QtGlobal>

#include <optional>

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
    // Parses the setting's text; nothing when it is not exactly 16 hexadecimal digits.
    [[nodiscard]] static std::optional<SealKey> parse(const QByteArray &text);

    static constexpr const char *environmentVariable = "ORVANTO_SAP_SEAL_KEY";
};
