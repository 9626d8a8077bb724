#include "bargeometry.h"

#include <QtGlobal>
#include <cmath>

// Keeps a scaled coordinate within int range before it is truncated; anything this far out
// is clipped to the cell anyway.
static int truncated(double x)
{
    if (!std::isfinite(x))
        return 0;
    return static_cast<int>(qBound(-1.0e9, x, 1.0e9));
}

BarGeometry barGeometry(const QRect &cell, double value, double minimum, double maximum)
{
    const int left = cell.left();
    const int top = cell.top();
    const int width = cell.width();
    const int height = cell.height();
    const int textWidth = qMin(static_cast<int>(width * 0.3), 150);

    BarGeometry g;
    g.textRect = QRect(left, top, textWidth, height);
    g.areaRect = QRect(left + textWidth, top, width - textWidth, height);

    const double range = maximum - minimum;
    if (range == 0.0 || !std::isfinite(range) || !std::isfinite(value))
        return g; // no scale: the number alone
    const double x0 = left + textWidth + 5;
    const double span = width - textWidth - 10;

    int barLeft;
    int barWidth;
    if (value > 0) {
        barLeft = truncated(x0 - minimum / range * span);
        barWidth = truncated(value / range * span);
    } else {
        barLeft = truncated(x0 + (value - minimum) / range * span);
        barWidth = -truncated(value / range * span);
    }
    const int bottom = top + height - 1;
    const QRect bar(barLeft, top + 5, barWidth, (bottom - 5) - (top + 5) + 1);
    // a value beyond the scale must not paint over the neighbouring cells
    g.barRect = bar.isValid() ? bar.intersected(g.areaRect) : QRect();
    return g;
}
