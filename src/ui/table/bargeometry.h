#pragma once

#include <QRect>

// Where the number and the bar of a value-bar cell go. barRect is empty when nothing is drawn.
struct BarGeometry
{
    QRect textRect;
    QRect areaRect;
    QRect barRect;
};

BarGeometry barGeometry(const QRect &cell, double value, double minimum, double maximum);
