// Reading and writing the fields of a data container (function parameters, a table row or
// a line of a lines table), with the library's conversions between characters and numbers.
#pragma once

#include "objects.h"

namespace sapsim {

struct Container
{
    Structure *structure = nullptr;
    Table *lines = nullptr;
    unsigned row = 0;
    const StructDesc &desc() const { return structure ? structure->desc : lines->desc.row; }
};

// False when the handle is no live function, row or line.
bool resolveContainer(const void *handle, Container &container);

RFC_RC setCharsAt(Container &c, unsigned index, const SAP_UC *value, unsigned length,
                  RFC_ERROR_INFO *error);
RFC_RC getCharsAt(const Container &c, unsigned index, SAP_UC *buffer, unsigned length,
                  RFC_ERROR_INFO *error);
// The value as zero-terminated text: characters as RfcGetChars gives them, numbers in
// decimal; `length` receives its length without the terminator.
RFC_RC getStringAt(const Container &c, unsigned index, SAP_UC *buffer, unsigned bufferLength,
                   unsigned *length, RFC_ERROR_INFO *error);
RFC_RC setIntAt(Container &c, unsigned index, RFC_INT value, RFC_ERROR_INFO *error);
RFC_RC getIntAt(const Container &c, unsigned index, RFC_INT *value, RFC_ERROR_INFO *error);

// Helpers for the simulated modules, by field name; unknown names are ignored.
std::u16string_view fieldText(const Structure &s, std::u16string_view name);
RFC_INT fieldInt(const Structure &s, std::u16string_view name);
void setFieldText(Structure &s, std::u16string_view name, std::u16string_view value);
void setFieldInt(Structure &s, std::u16string_view name, RFC_INT value);

} // namespace sapsim
