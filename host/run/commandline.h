#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

// What orvanto-run was asked to do.
struct RunOptions
{
    QString graph;
    QString output;    // empty (or -): standard output
    QString inputFile; // rows of input pin 0
    QString saveFile;  // write the action back and exit
    QString nullText;  // how NULL cells are written
    QString database;  // libpq connection string or URI: load into PostgreSQL instead
    QString table;     // the table the load replaces; empty: the SAP table's name in lower case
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
