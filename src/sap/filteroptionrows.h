#pragma once

#include <QStringList>

// The standard table readers take their WHERE condition as rows of 72 characters, and the
// library silently cuts a longer value.
constexpr int filterOptionRowWidth = 72;

// Cuts a row filter into OPTIONS rows of at most width characters. Cuts fall only on blanks
// (spaces, tabs, line breaks) outside quoted literals, and each row is trimmed; a filter that
// fits stays one row. A single token wider than a row (a long literal) keeps a row of its own,
// whatever its width. An empty or blank filter gives no row.
QStringList filterOptionRows(const QString &filter, int width = filterOptionRowWidth);
