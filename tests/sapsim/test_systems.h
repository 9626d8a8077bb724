// The tables and checks that the simulator's test suites share.
#pragma once

#include <sapsim_fixture.h>
#include <testsystem.h>

#include <QtTest>

namespace testsystems {

using namespace sapsim;
using namespace sapsim::fixture;

// ZNUM: ten rows whose rowid order (7 2 9 1 5 3 10 4 6 8) differs from their key order.
inline const int kZnumOrder[] = {7, 2, 9, 1, 5, 3, 10, 4, 6, 8};

inline void addZnum(SystemWriter &w)
{
    w.addTable("ZNUM",
               {{"ID", 'N', 3, 0, "Number", true},
                {"NAME", 'C', 10, 0, "Name"},
                {"AMOUNT", 'P', 5, 2, "Amount"},
                {"DAY", 'D', 8, 0, "Day"}},
               "TRANSP", "Numbers");
    const Value rows[10][4] = {{7, "Seven", 7.5, "20240107"},
                               {2, "Two", -2, "20240102"},
                               {9, "Nine", Value::null(), Value::null()},
                               {1, "O'Brien", 100, "20240101"},
                               {5, "Five", "5.25", "20240105"},
                               {3, "Müller", 3, "20240103"},
                               {10, "Ten", 10, "20240110"},
                               {4, Value::null(), 4, "20240104"},
                               {6, "six", 6, "20240106"},
                               {8, "EIGHT", 8, "20240108"}};
    for (const auto &row : rows)
        w.addRow("ZNUM", {row[0], row[1], row[2], row[3]});
}

// The standard logon and readers, ZNUM, and a second user who may read ZNUM only.
inline void addStandardSystem(SystemWriter &w)
{
    addStandard(w);
    w.addUser("800", "other", "secret").authorize("other", "ZNUM");
    addZnum(w);
}

// The IDs (first three characters) of DATA lines.
inline QList<int> ids(const ReaderResult &result)
{
    QList<int> list;
    for (const std::u16string &line : result.lines)
        list << QString::fromStdU16String(line.substr(0, 3)).toInt();
    return list;
}

inline QString q(const std::string &text)
{
    return QString::fromStdString(text);
}

} // namespace testsystems
