// Writing one stored value into its place of a DATA line, the way the table reader moves a
// field of each ABAP type into characters.
#pragma once

#include <sqlite3.h>

#include <string>

namespace sapsim {

struct DictionaryField
{
    std::string name;
    char type;     // C N D T P I X (anything else is written like C)
    unsigned leng; // characters, without a decimal point
    unsigned decimals;
    std::string text;
    // INT4, with its dictionary length of 10, shows ten digits and a sign. Another length of
    // an I field is a file's own choice and stays as given.
    unsigned outputLength() const
    {
        if (type == 'I' && leng == 10)
            return 11;
        return leng + (decimals > 0 ? 1 : 0);
    }
};

// Writes column `column` of the current row into dest[0..length), which is already blank.
void renderValue(sqlite3_stmt *stmt, int column, const DictionaryField &field, char16_t *dest,
                 unsigned length);

} // namespace sapsim
