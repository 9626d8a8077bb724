#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

// What orvanto-run was asked to do.
struct RunOptions
{
    QString graph;
    QString output;     // empty (or -): standard output
    QString inputFile;  // rows of input pin 0
    QString saveFile;   // write the action back and exit
    QString nullText;   // how NULL cells are written
    QString database;   // libpq connection string or URI: load into PostgreSQL instead
    QString table;      // the table the load replaces; empty: the SAP table's name in lower case
    bool merge = false; // --load merge: rows merged by key into the table, the mark kept beside
    bool loadGiven = false;
    QString stateFile;    // the mark of an incremental run with -o
    bool deletes = false; // keys SAP no longer has: deleted in the table, or FILE.keys.csv
    bool plainPasswords = false;
    bool quiet = false;
    bool help = false;
    bool version = false;
    QList<QPair<QString, QString>> variables;
};

// Parses the arguments (without the program name). On bad usage returns false and sets a
// one-line reason.
bool parseCommandLine(const QStringList &arguments, RunOptions *options, QString *error);
QString usageText();
// Whether --load, --state and --deletes fit the rest; parseCommandLine asks it too.
bool incrementalOptionsFit(const RunOptions &options, QString *error);
// Why the options do not fit a graph whose action reads every row (no deltaFields), or empty.
QString optionsNeedingChangedRows(const RunOptions &options, bool readsChangedRowsOnly);
