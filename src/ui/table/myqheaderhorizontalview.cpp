/*
 * Keeps the chart choices made on a column header and turns them into one chart number and two
 * sections, raised through the table's own signal. The target and generator slots only store
 * state; the chart slots read it, so clickedSection and the choices must be set first.
 */
#include "myqheaderhorizontalview.h"

#include "ui/table/mytable.h"

MyQHeaderHorizontalView::MyQHeaderHorizontalView(MyTable *table, QWidget *parent)
    : QHeaderView(Qt::Horizontal, parent), table(table)
{}

void MyQHeaderHorizontalView::emitChart(int chartSlot)
{
    // The slots give each part its own bit, so the sum stays unambiguous: kind 2, generator 4 and
    // slot 1 make 7.
    if (table)
        emit table->chartOnColumnTriggered(targetKind + excelCode + wordCode + chartSlot,
                                           clickedSection, targetSection);
}

void MyQHeaderHorizontalView::chart1Requested()
{
    emitChart(0);
}

void MyQHeaderHorizontalView::chart2Requested()
{
    emitChart(1);
}

void MyQHeaderHorizontalView::chooseTarget(int kind)
{
    targetKind = kind;
    targetSection = clickedSection;
    if (table && table->model())
        targetName =
            table->model()->headerData(clickedSection, Qt::Horizontal, Qt::UserRole).toString();
}

void MyQHeaderHorizontalView::targetBRequested()
{
    chooseTarget(0);
}

void MyQHeaderHorizontalView::targetCRequested()
{
    chooseTarget(2);
}

void MyQHeaderHorizontalView::unsetTargetRequested()
{
    targetKind = 0;
    targetSection = -1;
}

// Section numbers may mean other columns after a layout change, so the stored target is dropped.
void MyQHeaderHorizontalView::layoutChanged()
{
    unsetTargetRequested();
}

void MyQHeaderHorizontalView::genWord()
{
    excelCode = 0;
    wordCode = 8;
}

void MyQHeaderHorizontalView::genExce()
{
    excelCode = 4;
    wordCode = 0;
}

void MyQHeaderHorizontalView::genWordExcel()
{
    excelCode = 0;
    wordCode = 0;
}
