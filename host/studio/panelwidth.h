#pragma once

class QWidget;

// The width at which every page of a property panel shows its content unclipped: its scroll
// areas scroll only vertically, so their content's minimum width must fit beside the scroll bar.
int fittingPanelWidth(QWidget *panel);
