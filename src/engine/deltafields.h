#pragma once

#include "sap/sapfield.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QVector>

// One watermark of a run that reads changed rows only: the field (or fields) that tell when a
// row last changed.
struct Watermark
{
    enum class Kind
    {
        Date,     // a date field: the whole day
        DateTime, // a date and a time field, in the server's local time
        Timestamp // a 15-digit timestamp field, YYYYMMDDHHMMSS in UTC
    };
    Kind kind = Kind::Date;
    // The date or the timestamp field.
    QString field;
    // The time field of a date and a time.
    QString timeField;
    // A packed timestamp is compared with a number; a numeric text one with a literal.
    bool numeric = false;
};

// The deltaFields text as watermarks: "AEDAT", "CPUDT CPUTM" or "TIMESTAMP", several joined by
// ';' (meaning OR); names in upper case. The kind of a single field is known only from the
// table (checkWatermarks). Empty with the reason in error when the text cannot be one.
QList<Watermark> parseDeltaFields(const QString &text, QString &error);

// Gives each watermark its kind from the table's fields (types D and T, or a 15-digit P or N
// field); a null text when they all fit, else why not, naming the field. A table reader may
// describe a packed field by its output length, signs and separators included: packedDigits
// gives the dictionary's digits of the packed fields without decimals, where they were read.
QString checkWatermarks(QList<Watermark> &marks, const QVector<SAPField> &tableFields,
                        const QString &table, const QHash<QString, int> &packedDigits = {});

// Whether a watermark's field is packed and described with another length than 15, so that
// only the dictionary can tell whether it is a timestamp.
bool packedNeedsDigits(const QList<Watermark> &marks, const QVector<SAPField> &tableFields);

// Whether any watermark is read in the server's local time (a date, or a date and a time).
bool anyLocalWatermark(const QList<Watermark> &marks);
