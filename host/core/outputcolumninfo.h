#pragma once

#include <QString>

// What an action tells the host of one output column of pin 0: the source field behind it.
struct OutputColumnInfo
{
    // The SAP field's name and its internal type letter (C, N, D, T, P, I, X, ...).
    QString fieldName;
    QString type;
    // Characters of a text, digits of a number (the dictionary's length when it was read).
    qint32 length = 0;
    qint32 decimals = 0;
    // Whether the field belongs to the table's key.
    bool key = false;
    // Where the field lies in the table (from 1): several connections deliver the columns in
    // another order.
    qint32 position = 0;
    // The field's description.
    QString text;
    // Length, decimals and key come from the dictionary; without it, there is no key and the
    // length of a number is only the width the reader gave it.
    bool fromDictionary = false;
};
