/*
 * Builds simulated systems from plain table descriptions and computes, from the same descriptions,
 * the cells an extraction should deliver. A Table goes to withTables() to fill the system and to
 * expectedRows() to get the wanted result. Values are stored unchanged; cutting, zero filling and
 * trimming are worked out in rendered() and expectedCell(). firstDifference() then compares the
 * rows of a run with the wanted ones.
 */
#include "extracttestsystem.h"

namespace extracttest {

namespace {

// Exactly these five characters count as blank; QChar::isSpace() would also take a no-break space
// and leave out NUL.
bool isBlank(QChar c)
{
    const char16_t u = c.unicode();
    return u == 0x20 || u == 0 || u == 0x09 || u == 0x0A || u == 0x0D;
}

QString rendered(const Column &column, const sapsim::Value &value)
{
    QString text;
    switch (value.kind) {
    case sapsim::Value::Kind::Null:
        break;
    case sapsim::Value::Kind::Text:
        text = QString::fromUtf8(value.text.data(), qsizetype(value.text.size()));
        break;
    case sapsim::Value::Kind::Integer:
        text = QString::number(value.integer);
        break;
    case sapsim::Value::Kind::Real:
        text = QString::number(value.real);
        break;
    }
    // An 'N' value keeps its last digits and is filled with zeros on the left: in length 6, 7
    // becomes 000007, 1234567 becomes 234567, and null becomes 000000, which does not count as
    // blank.
    if (column.type == 'N')
        return text.right(column.leng).rightJustified(column.leng, QLatin1Char('0'));
    return text.left(column.leng);
}

} // namespace

void writeSystem(sapsim::SystemWriter &writer, const std::vector<Table> &tables)
{
    sapsim::fixture::addStandardLogon(writer);
    sapsim::fixture::addStandardReaders(writer);
    for (const Table &table : tables) {
        std::vector<sapsim::FieldSpec> fieldSpecs;
        for (const Column &column : table.columns) {
            sapsim::FieldSpec field;
            field.name = column.name;
            field.type = column.type;
            field.leng = column.leng;
            field.text = column.text;
            fieldSpecs.push_back(field);
        }
        writer.addTable(table.name, fieldSpecs);
        for (const auto &row : table.rows)
            writer.addRow(table.name, row);
    }
}

sapsim::fixture::TestSystem::Build withTables(std::vector<Table> tables,
                                              sapsim::fixture::TestSystem::Build extra)
{
    // The lambda owns its tables and extra, so it can run after the caller's objects are gone.
    return [tables = std::move(tables), extra = std::move(extra)](sapsim::SystemWriter &writer) {
        writeSystem(writer, tables);
        if (extra)
            extra(writer);
    };
}

QString expectedCell(const Column &column, const sapsim::Value &value, bool emptyToNull)
{
    const QString text = rendered(column, value);
    qsizetype first = 0, last = text.size() - 1;
    while (last >= 0 && isBlank(text[last]))
        --last;
    if (last < 0)
        return emptyToNull ? QString() : QStringLiteral("");
    // Needs no bounds check: the character at last is not blank, so the loop stops there at the
    // latest. Blanks inside the text stay.
    while (isBlank(text[first]))
        ++first;
    return text.mid(first, last - first + 1);
}

QList<QStringList> expectedRows(const Table &table, const QList<int> &which, bool emptyToNull,
                                int skip, int count)
{
    QList<QStringList> rows;
    // skip 2 with count 3 gives rows 2, 3 and 4; a skip past the end gives an empty list.
    for (size_t r = size_t(skip); r < table.rows.size(); ++r) {
        if (count > 0 && rows.size() == count)
            break;
        QStringList cells;
        for (int c : which) {
            const auto &row = table.rows[r];
            // A stored row may be shorter than the column list; a default Value then takes the
            // place of the missing cell.
            const sapsim::Value value = size_t(c) < row.size() ? row[size_t(c)] : sapsim::Value();
            cells.append(expectedCell(table.columns[size_t(c)], value, emptyToNull));
        }
        rows.append(cells);
    }
    return rows;
}

QList<int> allColumns(const Table &table)
{
    QList<int> all;
    for (size_t i = 0; i < table.columns.size(); ++i)
        all.append(int(i));
    return all;
}

Table awkwardTable(const std::string &name, int rows)
{
    Table table;
    table.name = name;
    table.columns = {{"ID", 'N', 6, "Row number"},         {"BLANKS", 'C', 8, "Only blanks"},
                     {"PADDED", 'C', 12, "Padded text"},   {"L126", 'C', 126, "126 characters"},
                     {"L127", 'C', 127, "127 characters"}, {"L200", 'C', 200, "200 characters"},
                     {"SHORT", 'C', 3, "Cut text"}};
    // The lengths are given because a std::string made from a plain literal ends at its first NUL.
    const std::string blanks[] = {"", "   ", std::string("\0\0", 2), "\t\n\r ",
                                  std::string(" \0\t", 3)};
    for (int r = 0; r < rows; ++r) {
        std::vector<sapsim::Value> row;
        row.emplace_back(r + 1);
        if (r % 6 == 5)
            row.push_back(sapsim::Value::null());
        else
            row.emplace_back(blanks[r % 5]);
        row.emplace_back(std::string(r % 3 == 0 ? "\t " : " ") + "v" + std::to_string(r) +
                         (r % 2 ? " \n" : "\r"));
        row.emplace_back(std::string(126, char('a' + r % 26)));
        row.emplace_back(std::string(127, char('A' + r % 26)) + "cut");
        // Fills the 200 characters exactly and has no blank at either end, so the expected cell is
        // the whole text with its inner blanks.
        row.emplace_back("x" + std::string(198, ' ') + "y");
        row.emplace_back(r % 4 == 0 ? sapsim::Value::null() : sapsim::Value("abcdef"));
        table.rows.push_back(row);
    }
    return table;
}

Table wideTable(const std::string &name, const std::vector<int> &widths, int rows)
{
    Table table;
    table.name = name;
    for (size_t i = 0; i < widths.size(); ++i)
        table.columns.push_back(
            {"F" + std::to_string(i + 1), 'C', widths[i], "Field " + std::to_string(i + 1)});
    for (int r = 0; r < rows; ++r) {
        std::vector<sapsim::Value> row;
        for (size_t i = 0; i < widths.size(); ++i) {
            std::string v = std::to_string(r) + ":" + std::to_string(i);
            // Width 30, row 2, field index 1 gives 2:1, twenty times d and an exclamation mark: 24
            // characters, which fit the column.
            if (widths[i] > 20)
                v += std::string(size_t(widths[i]) - 10, char('a' + (r + int(i)) % 26)) + "!";
            row.emplace_back(v);
        }
        table.rows.push_back(row);
    }
    return table;
}

int firstDifference(const QList<QStringList> &got, const QList<QStringList> &want)
{
    for (qsizetype i = 0; i < qMin(got.size(), want.size()); ++i)
        if (got[i] != want[i])
            return int(i);
    // When the common rows are equal, the shorter length is the first index that one list lacks: 3
    // rows against 5 gives 3.
    return got.size() == want.size() ? -1 : int(qMin(got.size(), want.size()));
}

} // namespace extracttest
