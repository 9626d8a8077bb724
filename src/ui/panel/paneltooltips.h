#pragma once

class QWidget;

// What each option that goes beyond the original form does and when to use it, in a tooltip
// on its widget (and on the label beside it). The table in paneltooltips.cpp is the one place
// to add the tooltip of a new option; a widget the panel does not have is passed over.
namespace PanelTooltips {
void apply(QWidget *panel);
}
