#pragma once

#include <QStringList>

// The standard table readers take their WHERE condition as rows of 72 characters, and the
// library silently cuts a longer value.
constexpr int filterOptionRowWidth = 72;

// Cuts a row filter into OPTIONS rows of at most width characters. Cuts fall on blanks (spaces,
// tabs, line breaks) and right after ',', '(' and ')', all outside quoted literals, and each row
// is trimmed; a filter that fits stays one row. A single token wider than a row (a long literal)
// keeps a row of its own, whatever its width. An empty or blank filter gives no row.
QStringList filterOptionRows(const QString &filter, int width = filterOptionRowWidth);

// The first token of the filter that no OPTIONS row of that width can hold, which the server
// would cut into another condition; a null text when every token fits.
QString filterTokenTooLong(const QString &filter, int width = filterOptionRowWidth);
