/*
 * Converts text between UTF-8 and UTF-16 and offers small helpers for blanks, trimming and case.
 * utf8ToUtf16 fills a caller's buffer and calls decodeOne only for bytes outside ASCII; toUtf16
 * wraps it with a buffer that is large enough, and toUtf8 goes the other way. Malformed input
 * turns into U+FFFD in both directions, so no conversion reports an error. The trimming functions
 * return views into the caller's text, which must outlive them.
 */
#include "utf.h"

#include <array>
#include <cctype>
#include <cstring>

namespace sapsim {

namespace {

// Reads one code point at text[i]; advances i. Returns U+FFFD for malformed input.
char32_t decodeOne(const unsigned char *text, std::size_t length, std::size_t &i)
{
    // The caller guarantees i < length. At least this byte is consumed, so the loop in utf8ToUtf16
    // always advances.
    const unsigned char lead = text[i++];
    if (lead < 0x80)
        return lead;
    int extra;
    char32_t cp;
    if ((lead & 0xE0) == 0xC0) {
        extra = 1;
        cp = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2;
        cp = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3;
        cp = lead & 0x07;
    } else {
        return 0xFFFD;
    }
    for (int k = 0; k < extra; ++k) {
        // The offending byte is not consumed and starts the next code point: C3 41 gives U+FFFD
        // and then "A".
        if (i >= length || (text[i] & 0xC0) != 0x80)
            return 0xFFFD;
        // Each continuation byte adds six bits: E2 82 AC grows from 0x2 to 0x82 to 0x20AC.
        cp = (cp << 6) | (text[i++] & 0x3F);
    }
    // The smallest value that needs so many extra bytes. Overlong forms fall below it: C0 80
    // decodes to 0, under 0x80, and is refused.
    static const char32_t minimum[] = {0, 0x80, 0x800, 0x10000};
    if (cp < minimum[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0xFFFD;
    return cp;
}

} // namespace

std::size_t utf8ToUtf16(const char *text, std::size_t length, char16_t *out, std::size_t capacity)
{
    const auto *bytes = reinterpret_cast<const unsigned char *>(text);
    std::size_t i = 0;
    std::size_t written = 0;
    while (i < length && written < capacity) {
        if (bytes[i] < 0x80) { // the common case, without the decoder
            out[written++] = bytes[i++];
            continue;
        }
        const std::size_t start = i;
        const char32_t cp = decodeOne(bytes, length, i);
        if (cp < 0x10000) {
            out[written++] = char16_t(cp);
        } else {
            // With one unit left the whole pair is dropped and conversion stops, so the result may
            // be one unit shorter than the capacity.
            if (written + 2 > capacity) {
                i = start;
                break;
            }
            // U+1F600 less 0x10000 is 0xF600, which splits into D83D and DE00.
            out[written++] = char16_t(0xD800 + ((cp - 0x10000) >> 10));
            out[written++] = char16_t(0xDC00 + ((cp - 0x10000) & 0x3FF));
        }
    }
    return written;
}

std::u16string toUtf16(std::string_view text)
{
    // One unit per byte is enough: a four-byte sequence gives two units, and a malformed one at
    // most one per byte consumed.
    std::u16string result(text.size(), u'\0');
    result.resize(utf8ToUtf16(text.data(), text.size(), result.data(), result.size()));
    return result;
}

std::string toUtf8(std::u16string_view text)
{
    std::string result;
    result.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t cp = text[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            // A surrogate without its partner has no valid UTF-8 form.
            cp = 0xFFFD;
        }
        if (cp < 0x80) {
            result += char(cp);
        } else if (cp < 0x800) {
            result += char(0xC0 | (cp >> 6));
            result += char(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            result += char(0xE0 | (cp >> 12));
            result += char(0x80 | ((cp >> 6) & 0x3F));
            result += char(0x80 | (cp & 0x3F));
        } else {
            result += char(0xF0 | (cp >> 18));
            result += char(0x80 | ((cp >> 12) & 0x3F));
            result += char(0x80 | ((cp >> 6) & 0x3F));
            result += char(0x80 | (cp & 0x3F));
        }
    }
    return result;
}

std::u16string_view zeroTerminated(const char16_t *text)
{
    if (!text)
        return {};
    std::size_t n = 0;
    while (text[n])
        ++n;
    return {text, n};
}

std::u16string_view trimRight(std::u16string_view text)
{
    while (!text.empty() && text.back() == u' ')
        text.remove_suffix(1);
    return text;
}

std::string_view trim(std::string_view text)
{
    // The cast matters: a negative char is undefined input for isspace and toupper.
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    return text;
}

void fillBlanks(char16_t *target, std::size_t n)
{
    // Built once, on the first call, then copied in blocks: 2500 blanks take two blocks of 1024
    // and a rest of 452.
    static const auto blanks = [] {
        std::array<char16_t, 1024> b;
        b.fill(u' ');
        return b;
    }();
    while (n >= blanks.size()) {
        std::memcpy(target, blanks.data(), sizeof blanks);
        target += blanks.size();
        n -= blanks.size();
    }
    std::memcpy(target, blanks.data(), n * sizeof(char16_t));
}

bool equalsIgnoreCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::toupper(static_cast<unsigned char>(a[i])) !=
            std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

std::string upper(std::string_view text)
{
    std::string result(text);
    // Works byte by byte; in the default C locale the bytes of non-ASCII characters stay as they
    // are.
    for (char &c : result)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return result;
}

} // namespace sapsim
