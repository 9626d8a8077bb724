/*
 * Sets tooltips on the widgets of a panel from a constant table. For each row, apply translates
 * the text and looks up the widget, and the label if one is given, by object name among all
 * descendants of the panel. It therefore has to run after the widgets exist and have their names;
 * calling it again just sets the same tooltips once more.
 */
#include "ui/panel/paneltooltips.h"

#include <QCoreApplication>
#include <QWidget>

namespace {

struct Tip
{
    // the widget, and the label that names it (may be null)
    const char *widget;
    const char *label;
    // Kept as the untranslated source text. QT_TRANSLATE_NOOP only marks it for extraction,
    // because a constexpr table cannot hold a translation that depends on the language loaded at
    // run time.
    const char *text;
};

// The options of the coming settings are listed under the names their widgets will have.
constexpr Tip tips[] = {
    {"cbKeyRanges", nullptr,
     QT_TRANSLATE_NOOP("Interface_ActionSAP",
                       "Reads the table in ranges of its key instead of by row numbers, so that "
                       "no row is skipped or read twice, whatever the database under SAP. Use it "
                       "for large tables and for tables that change while they are read.")},
    {"sbParallelReads", "label_22",
     QT_TRANSLATE_NOOP("Interface_ActionSAP",
                       "How many key ranges are read at the same time, each over its own "
                       "connections. Raise it to read a large table faster when the SAP system "
                       "has work processes to spare; it applies only when reading by key ranges.")},
    {"cbTypedValues", nullptr,
     QT_TRANSLATE_NOOP("Interface_ActionSAP",
                       "Converts each value by its SAP type: numbers get their sign in front, "
                       "dates become YYYY-MM-DD and times HH:MM:SS. Use it when the rows go to a "
                       "database or a spreadsheet that must read them as numbers and dates.")},
    {"sbMaxConnections", "lblMaxConnections",
     QT_TRANSLATE_NOOP("Interface_ActionSAP",
                       "The most connections this action opens to SAP at the same time. Lower "
                       "it when the SAP system has few work processes to spare for one reader.")},
    {"leDeltaFields", "lblDeltaFields",
     QT_TRANSLATE_NOOP("Interface_ActionSAP",
                       "The date, date and time, or timestamp fields that tell when a row "
                       "changed. With them a run reads only the rows changed since the last one.")},
    {"sbDeltaOverlap", "lblDeltaOverlap",
     QT_TRANSLATE_NOOP(
         "Interface_ActionSAP",
         "How many minutes before the last run's end an incremental run starts "
         "again, to catch rows written late. Raise it when postings reach SAP late.")},
    {"cbConsistentRows", nullptr,
     QT_TRANSLATE_NOOP("Interface_ActionSAP",
                       "Checks that every wide row, read over several connections, comes from "
                       "one moment. Switch it off only for a table that nobody writes while it "
                       "is read.")},
};

} // namespace

void PanelTooltips::apply(QWidget *panel)
{
    for (const Tip &tip : tips) {
        // The context must equal the one in the QT_TRANSLATE_NOOP entries, or the lookup finds no
        // translation and returns the source text.
        const QString text = QCoreApplication::translate("Interface_ActionSAP", tip.text);
        if (auto *widget = panel->findChild<QWidget *>(QLatin1String(tip.widget)))
            widget->setToolTip(text);
        // The label is looked up even if the widget was not found. The null check matters because
        // Qt takes a null name as matching any child, so the tooltip would land on an unrelated
        // widget.
        if (tip.label)
            if (auto *label = panel->findChild<QWidget *>(QLatin1String(tip.label)))
                label->setToolTip(text);
    }
}
