/*
 * Finds the width a panel needs as the largest demand among its own minimum and its scroll areas'
 * contents; 0 without a panel.
 */
#include "panelwidth.h"

#include <QScrollArea>
#include <QStyle>
#include <QTabWidget>

int fittingPanelWidth(QWidget *panel)
{
    if (!panel)
        return 0;
    int width = panel->minimumSizeHint().width();
    const int scrollBar = panel->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, panel);
    // the frame of the tab widget around each page, both sides
    const int frame = 2 * (panel->style()->pixelMetric(QStyle::PM_DefaultFrameWidth) + 2);
    // Content of 300 with a scroll bar of 15 and a default frame of 1 needs 300 + 15 + 6 = 321.
    for (QScrollArea *area : panel->findChildren<QScrollArea *>()) {
        if (QWidget *content = area->widget())
            width = qMax(width, content->minimumSizeHint().width() + scrollBar + frame);
    }
    return width;
}
