// Conversions between the library's UTF-16 texts and the UTF-8 texts of SQLite.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace sapsim {

// Decodes UTF-8 into at most `capacity` UTF-16 code units; never splits a surrogate pair.
// Returns the number of units written. Malformed bytes become U+FFFD.
std::size_t utf8ToUtf16(const char *text, std::size_t length, char16_t *out, std::size_t capacity);

std::u16string toUtf16(std::string_view text);
std::string toUtf8(std::u16string_view text);

// A zero-terminated UTF-16 text; null counts as empty.
std::u16string_view zeroTerminated(const char16_t *text);

std::u16string_view trimRight(std::u16string_view text);
std::string_view trim(std::string_view text);

// Fills n code units with blanks at memory speed (DATA lines and padded buffers).
void fillBlanks(char16_t *target, std::size_t n);

bool equalsIgnoreCase(std::string_view a, std::string_view b);
std::string upper(std::string_view text);

} // namespace sapsim
