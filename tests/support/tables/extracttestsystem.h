// Small simulated systems for the extraction tests, and the rows a run must deliver from them,
// computed from the stored values the way the table reader renders and the action trims them.
#pragma once

#include <sapsim_fixture.h>
#include <testsystem.h>

#include <QList>
#include <QString>
#include <QStringList>

#include <string>
#include <vector>

namespace extracttest {

struct Column
{
    std::string name;
    char type = 'C'; // C or N
    int leng = 10;
    std::string text;
};

struct Table
{
    std::string name;
    std::vector<Column> columns;
    std::vector<std::vector<sapsim::Value>> rows;
};

// The standard logon and readers, plus the tables.
void writeSystem(sapsim::SystemWriter &writer, const std::vector<Table> &tables);
// The same for a TestSystem, then what `extra` adds.
sapsim::fixture::TestSystem::Build withTables(std::vector<Table> tables,
                                              sapsim::fixture::TestSystem::Build extra = {});

// The cell a run delivers for a stored value: a null QString for a blank field with emptyToNull,
// the empty text without it.
QString expectedCell(const Column &column, const sapsim::Value &value, bool emptyToNull);

// The rows [skip, skip + count) (count 0: all) of the columns `which` (indices), in that order.
QList<QStringList> expectedRows(const Table &table, const QList<int> &which, bool emptyToNull,
                                int skip = 0, int count = 0);
QList<int> allColumns(const Table &table);

// A table of n rows with the awkward values: blanks, NUL, tab, line feed, long texts.
Table awkwardTable(const std::string &name, int rows);
// A table of `fields` fields of the given widths and n rows of distinct values.
Table wideTable(const std::string &name, const std::vector<int> &widths, int rows);

// Index of the first row that differs, or -1; so that a failure names the row.
int firstDifference(const QList<QStringList> &got, const QList<QStringList> &want);

} // namespace extracttest
