#pragma once

#include <QHeaderView>
#include <QString>

class MyTable;

// Horizontal header of the enhanced table family. Records a chart target and the chosen
// document generator, and raises the table's chartOnColumnTriggered for a section.
class MyQHeaderHorizontalView : public QHeaderView
{
    Q_OBJECT

public:
    explicit MyQHeaderHorizontalView(MyTable *table, QWidget *parent = nullptr);

    MyTable *table = nullptr;
    int clickedSection = -1;
    int targetSection = -1;
    int targetKind = 0;
    int excelCode = 0;
    int wordCode = 0;
    QString targetName;

public slots:
    void chart1Requested();
    void chart2Requested();
    void targetBRequested();
    void targetCRequested();
    void unsetTargetRequested();
    void layoutChanged();
    void genWord();
    void genExce();
    void genWordExcel();

private:
    void chooseTarget(int kind);
    void emitChart(int chartSlot);
};
