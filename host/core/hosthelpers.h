#pragma once

#include "orvantocore_global.h"

#include <QString>
#include <QStringList>

class QPixmap;

// Opens a page of the host's help.
ORVANTOCORE_EXPORT void openHelp(const QString &page, const QString &anchor);
// Renders the SVG resource at size x size pixels into *cache and returns cache; *cacheKey keeps
// what the cache was rendered for, so an unchanged size is not drawn again.
ORVANTOCORE_EXPORT QPixmap *renderSVG(double size, const QString &path, QPixmap *cache,
                                      void **cacheKey);
// A deep copy that shares nothing with the original.
ORVANTOCORE_EXPORT QString detach(const QString &text);
// The list on one line, cut to at most maxChars characters ("..." marks the cut).
ORVANTOCORE_EXPORT QString stringFromStringList(const QStringList &list, int maxChars);
// Sorts keys[from, to) ascending, moving values along; equal keys keep their order.
ORVANTOCORE_EXPORT void sortIntInt(int *keys, int *values, int from, int to);
