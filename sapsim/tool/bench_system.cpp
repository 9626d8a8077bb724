/*
 * Writes a system file with two generated tables for measuring reads, one of many typed fields and
 * one of long texts. bench40Fields fixes the column order that writeBenchSystem fills by index, so
 * the two must change together. The file is committed once, after the rows of both tables.
 */
#include "bench_system.h"

#include "random.h"

#include <standard_system.h>

namespace sapsim {

namespace {

std::vector<FieldSpec> bench40Fields()
{
    // One key field and 15 + 6 + 6 + 6 + 4 + 2 numbered ones make 40; the names run TEXT01, TEXT02
    // and so on.
    std::vector<FieldSpec> fields = {{"ID", 'N', 10, 0, "Row number", true}};
    auto add = [&](const char *prefix, int count, char type, int leng, int decimals,
                   const char *text) {
        for (int i = 1; i <= count; ++i)
            fields.push_back({prefix + zeroPadded(i, 2), type, leng, decimals,
                              std::string(text) + " " + std::to_string(i)});
    };
    add("TEXT", 15, 'C', 12, 0, "Text");
    add("NUMC", 6, 'N', 8, 0, "Digits");
    add("DATE", 6, 'D', 8, 0, "Date");
    add("AMNT", 6, 'P', 11, 2, "Amount");
    add("INTG", 4, 'I', 10, 0, "Integer");
    add("TIME", 2, 'T', 6, 0, "Time");
    return fields;
}

} // namespace

void writeBenchSystem(const std::string &path, long long rows, long long wideRows)
{
    SystemWriter w(path);
    addStandardLogon(w);
    addStandardReaders(w);

    w.addTable("ZBENCH40", bench40Fields(), "TRANSP", "Benchmark table of 40 fields");
    Random random(40);
    // Reused for all rows; each pass overwrites all 40 places, so no value carries over.
    std::vector<Value> row(40);
    for (long long r = 1; r <= rows; ++r) {
        row[0] = r;
        // The remainder keeps the text within its 12 characters: the longest form is like
        // "T99999-15".
        for (int i = 1; i <= 15; ++i)
            row[i] = "T" + std::to_string(r % 100000) + "-" + std::to_string(i);
        // At most eight digits, the length of the NUMC fields.
        for (int i = 16; i <= 21; ++i)
            row[i] = (long long)(random.next() % 100000000);
        for (int i = 22; i <= 27; ++i)
            row[i] = date(random.between(2000, 2024), random.between(1, 12), random.between(1, 28));
        // Drawn as whole cents, so the amount has two decimals: 1234567 becomes 12345.67.
        for (int i = 28; i <= 33; ++i) {
            const int cents = random.between(-9999999, 99999999);
            row[i] = double(cents) / 100.0;
        }
        for (int i = 34; i <= 37; ++i)
            row[i] = (long long)random.between(-1000000, 1000000000);
        for (int i = 38; i <= 39; ++i)
            row[i] = zeroPadded(random.between(0, 23), 2) + zeroPadded(random.between(0, 59), 2) +
                     zeroPadded(random.between(0, 59), 2);
        w.addRow("ZBENCH40", row);
    }

    std::vector<FieldSpec> wide = {{"ID", 'N', 10, 0, "Row number", true}};
    for (int i = 1; i <= 24; ++i)
        wide.push_back({"WIDE" + zeroPadded(i, 2), 'C', 100, 0, "Wide text " + std::to_string(i)});
    w.addTable("ZBENCHWIDE", wide, "TRANSP", "Benchmark table of 2410 characters a row");
    // The ID and 24 texts: 10 + 24 * 100 = 2410 characters.
    std::vector<Value> wideRow(25);
    for (long long r = 1; r <= wideRows; ++r) {
        wideRow[0] = r;
        for (int i = 1; i <= 24; ++i)
            wideRow[i] = "Row " + std::to_string(r) + " column " + std::to_string(i);
        w.addRow("ZBENCHWIDE", wideRow);
    }
    w.commit();
}

} // namespace sapsim
