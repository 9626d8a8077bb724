/*
 * Converts between the caller's buffers or integers and the stored values of a structure or a
 * table line. resolveContainer turns a handle into a Container, and the accessors then branch on
 * its `lines` pointer: a line is plain text of the table's width, while a structure's cell is
 * handled by its field type. Text bound for a cell passes through storeText, and numbers held as
 * text are read by parseInt. The accessors use the index as given, so the caller must have checked
 * its range; the by-name helpers at the end look it up themselves and report no errors.
 */
#include "fields.h"

#include "error_info.h"
#include "registry.h"
#include "utf.h"

#include <algorithm>
#include <limits>
#include <string>

namespace sapsim {

namespace {

RFC_RC conversionFailure(RFC_ERROR_INFO *error, const FieldDesc &field)
{
    return setError(error, RFC_CONVERSION_FAILURE, EXTERNAL_RUNTIME_FAILURE,
                    "RFC_CONVERSION_FAILURE",
                    "Cannot convert the value for field " + toUtf8(field.name));
}

// Parses an optionally signed decimal integer surrounded by blanks; empty is 0.
bool parseInt(std::u16string_view text, RFC_INT &value)
{
    while (!text.empty() && text.front() == u' ')
        text.remove_prefix(1);
    text = trimRight(text);
    bool negative = false;
    // Only one sign is taken off, so "-5-" leaves "5-" and fails in the digit loop. A sign alone
    // leaves no digits and gives 0.
    if (!text.empty() && (text.front() == u'-' || text.front() == u'+')) {
        negative = text.front() == u'-';
        text.remove_prefix(1);
    } else if (!text.empty() && text.back() == u'-') { // the trailing sign of ABAP
        negative = true;
        text.remove_suffix(1);
    }
    long long result = 0;
    for (char16_t c : text) {
        if (c < u'0' || c > u'9')
            return false;
        result = result * 10 + (c - u'0');
        // Checked after each digit so that the long long cannot overflow on long input. The bound
        // is one above the maximum because the minimum has that magnitude: "2147483648-" passes
        // here and becomes -2147483648, while the same digits without a sign are refused by the
        // range check below.
        if (result > (long long)std::numeric_limits<RFC_INT>::max() + 1)
            return false;
    }
    result = negative ? -result : result;
    if (result < std::numeric_limits<RFC_INT>::min() ||
        result > std::numeric_limits<RFC_INT>::max())
        return false;
    // Written only on success, so a failed conversion leaves the caller's variable or the cell's
    // number as it was.
    value = RFC_INT(result);
    return true;
}

// Copies a value into the caller's buffer: padded with blanks, not terminated.
RFC_RC copyOut(std::u16string_view value, SAP_UC *buffer, unsigned length, RFC_ERROR_INFO *error)
{
    if (!buffer)
        return invalidParameter(error, "No buffer given");
    // With no terminator to store, a value exactly as long as the buffer fits. A longer one is
    // still delivered in part: "ABC" into two characters gives "AB" along with
    // RFC_BUFFER_TOO_SMALL.
    if (value.size() > length) {
        std::copy_n(value.data(), length, buffer);
        return setError(error, RFC_BUFFER_TOO_SMALL, EXTERNAL_RUNTIME_FAILURE,
                        "RFC_BUFFER_TOO_SMALL", "The buffer is too small for the value");
    }
    std::copy(value.begin(), value.end(), buffer);
    fillBlanks(buffer + value.size(), length - value.size());
    clearError(error);
    return RFC_OK;
}

std::u16string decimal(RFC_INT value)
{
    // The digits and the minus sign are ASCII, so each char widens directly to one UTF-16 unit.
    const std::string text = std::to_string(value);
    return std::u16string(text.begin(), text.end());
}

// Converts text to the field's type and stores it. The text of a Char or Num cell is overwritten
// in place and never resized, so it must already have the field's length. The checks come before
// the writes, so a refused value leaves the cell unchanged.
RFC_RC storeText(Cell &cell, const FieldDesc &field, std::u16string_view value,
                 RFC_ERROR_INFO *error)
{
    switch (field.type) {
    case FieldType::Char: {
        // Text longer than a Char field is cut without an error; shorter text is padded with
        // blanks.
        const std::size_t n = std::min<std::size_t>(value.size(), field.length);
        std::copy_n(value.data(), n, cell.text.begin());
        std::fill(cell.text.begin() + n, cell.text.end(), u' ');
        break;
    }
    case FieldType::Num: {
        std::u16string_view digits = trimRight(value);
        while (!digits.empty() && digits.front() == u' ')
            digits.remove_prefix(1);
        if (!std::all_of(digits.begin(), digits.end(),
                         [](char16_t c) { return c >= u'0' && c <= u'9'; }))
            return conversionFailure(error, field);
        // Surplus leading zeros do not count against the length: for a field of 4, "000123"
        // shrinks to "0123" and is stored, while "12345" is refused.
        while (digits.size() > field.length && digits.front() == u'0')
            digits.remove_prefix(1);
        if (digits.size() > field.length)
            return conversionFailure(error, field);
        // Digits are right-aligned over zeros, so "42" in a field of 5 becomes "00042" and empty
        // or blank input becomes all zeros.
        std::fill(cell.text.begin(), cell.text.end(), u'0');
        std::copy(digits.begin(), digits.end(), cell.text.end() - digits.size());
        break;
    }
    case FieldType::Int:
        if (!parseInt(value, cell.number))
            return conversionFailure(error, field);
        break;
    }
    clearError(error);
    return RFC_OK;
}

} // namespace

bool resolveContainer(const void *handle, Container &container)
{
    Registry &registry = Registry::instance();
    // One look-up for both kinds of object: DATA lines, read once a row, are found after it.
    if (Object *object = registry.findObject(handle)) {
        // A function handle stands for its parameters, which are a structure like a row; both
        // kinds therefore share the same accessors.
        if (object->kind == Kind::Function) {
            container = {&static_cast<Function *>(object)->params, nullptr, 0};
            return true;
        }
        if (object->kind == Kind::Row) {
            container = {static_cast<Structure *>(object), nullptr, 0};
            return true;
        }
        return false;
    }
    // A line is not an object of its own in the registry; it is found as a table and a row number
    // within it.
    const Registry::Line line = registry.findLine(handle);
    if (line.table) {
        container = {nullptr, line.table, line.row};
        return true;
    }
    return false;
}

RFC_RC setCharsAt(Container &c, unsigned index, const SAP_UC *value, unsigned length,
                  RFC_ERROR_INFO *error)
{
    // Null with length 0 is allowed and means empty text: blanks in a Char field, zeros in a Num
    // field, 0 in an Int field.
    if (!value && length > 0)
        return invalidParameter(error, "No value given");
    const std::u16string_view text(value ? value : u"", value ? length : 0);
    // A line takes the text as it is, cut or padded to the table's width; the index plays no part
    // here.
    if (c.lines) {
        char16_t *line = c.lines->line(c.row);
        const unsigned width = c.lines->width();
        const std::size_t n = std::min<std::size_t>(text.size(), width);
        std::copy_n(text.data(), n, line);
        std::fill(line + n, line + width, u' ');
        clearError(error);
        return RFC_OK;
    }
    return storeText(c.structure->cells[index], c.structure->desc.fields[index], text, error);
}

RFC_RC getCharsAt(const Container &c, unsigned index, SAP_UC *buffer, unsigned length,
                  RFC_ERROR_INFO *error)
{
    if (c.lines)
        return copyOut({c.lines->line(c.row), c.lines->width()}, buffer, length, error);
    const Cell &cell = c.structure->cells[index];
    // Numbers come out left-aligned: 42 into a buffer of 5 is "42" followed by three blanks.
    if (c.structure->desc.fields[index].type == FieldType::Int)
        return copyOut(decimal(cell.number), buffer, length, error);
    return copyOut(cell.text, buffer, length, error);
}

RFC_RC getStringAt(const Container &c, unsigned index, SAP_UC *buffer, unsigned bufferLength,
                   unsigned *length, RFC_ERROR_INFO *error)
{
    if (!buffer)
        return invalidParameter(error, "No buffer given");
    // Declared outside the branches because `value` may view it until the copy at the end.
    std::u16string number;
    std::u16string_view value;
    if (c.lines) {
        value = {c.lines->line(c.row), c.lines->width()};
    } else if (c.structure->desc.fields[index].type == FieldType::Int) {
        number = decimal(c.structure->cells[index].number);
        value = number;
    } else {
        value = c.structure->cells[index].text;
    }
    // Set before the size check, so a caller told that the buffer is too small knows how much to
    // provide: this length plus one for the terminator.
    if (length)
        *length = unsigned(value.size());
    // Equal sizes are too small as well, since the terminator needs a unit: 5 characters need a
    // buffer of 6. The part that fits is still given, terminated, unless the buffer has length 0,
    // where bufferLength - 1 would wrap around.
    if (bufferLength <= value.size()) {
        if (bufferLength > 0) {
            std::copy_n(value.data(), bufferLength - 1, buffer);
            buffer[bufferLength - 1] = 0;
        }
        return setError(error, RFC_BUFFER_TOO_SMALL, EXTERNAL_RUNTIME_FAILURE,
                        "RFC_BUFFER_TOO_SMALL", "The buffer is too small for the value");
    }
    std::copy(value.begin(), value.end(), buffer);
    buffer[value.size()] = 0;
    clearError(error);
    return RFC_OK;
}

RFC_RC setIntAt(Container &c, unsigned index, RFC_INT value, RFC_ERROR_INFO *error)
{
    if (c.lines) {
        const std::u16string text = decimal(value);
        return setCharsAt(c, index, text.c_str(), unsigned(text.size()), error);
    }
    const FieldDesc &field = c.structure->desc.fields[index];
    if (field.type == FieldType::Int) {
        c.structure->cells[index].number = value;
        clearError(error);
        return RFC_OK;
    }
    const std::u16string text = decimal(value);
    // The length is checked here because storeText would cut the digits for a Char field: 12345 in
    // a field of 3 must fail, not become 123. A Num field has no place for a sign.
    if (text.size() > field.length || (field.type == FieldType::Num && value < 0))
        return conversionFailure(error, field);
    return storeText(c.structure->cells[index], field, text, error);
}

RFC_RC getIntAt(const Container &c, unsigned index, RFC_INT *value, RFC_ERROR_INFO *error)
{
    if (!value)
        return invalidParameter(error, "No value pointer given");
    if (c.lines) {
        // The whole line is parsed as one number, whatever the index; the first field of the row
        // type only supplies the name for the error.
        if (!parseInt({c.lines->line(c.row), c.lines->width()}, *value))
            return conversionFailure(error, c.lines->desc.row.fields[0]);
        clearError(error);
        return RFC_OK;
    }
    const Cell &cell = c.structure->cells[index];
    const FieldDesc &field = c.structure->desc.fields[index];
    if (field.type == FieldType::Int)
        *value = cell.number;
    else if (!parseInt(cell.text, *value))
        return conversionFailure(error, field);
    clearError(error);
    return RFC_OK;
}

// The view points into the cell, so it must not be used after the structure is gone or the cell
// has been rewritten.
std::u16string_view fieldText(const Structure &s, std::u16string_view name)
{
    const int i = s.desc.indexOf(name);
    return i < 0 ? std::u16string_view() : std::u16string_view(s.cells[i].text);
}

RFC_INT fieldInt(const Structure &s, std::u16string_view name)
{
    const int i = s.desc.indexOf(name);
    if (i < 0)
        return 0;
    if (s.desc.fields[i].type == FieldType::Int)
        return s.cells[i].number;
    RFC_INT value = 0;
    // Text that is no number gives 0, just like an unknown name, so the caller cannot tell either
    // from a stored 0.
    return parseInt(s.cells[i].text, value) ? value : 0;
}

void setFieldText(Structure &s, std::u16string_view name, std::u16string_view value)
{
    const int i = s.desc.indexOf(name);
    // The result is dropped: a value that does not convert leaves the cell as it was. The null
    // record is fine for setError and clearError.
    if (i >= 0)
        storeText(s.cells[i], s.desc.fields[i], value, nullptr);
}

void setFieldInt(Structure &s, std::u16string_view name, RFC_INT value)
{
    const int i = s.desc.indexOf(name);
    if (i < 0)
        return;
    // Wrapped in a Container to reuse setIntAt and its conversions: 42 in a Num field of 4 is
    // stored as "0042".
    Container c{&s, nullptr, 0};
    setIntAt(c, unsigned(i), value, nullptr);
}

} // namespace sapsim
