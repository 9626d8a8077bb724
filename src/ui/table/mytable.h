#pragma once

#include <QTableView>

class QKeyEvent;

// Table view of the enhanced family: a shared three-step sort cycle on header clicks,
// tab-separated copying, Ctrl+V reported as a signal and opening of file, URL and graph cells.
class MyTable : public QTableView
{
    Q_OBJECT

public:
    explicit MyTable(QWidget *parent = nullptr);

    // Puts the selected block on the clipboard as tab-separated lines, optionally with titles.
    void copySelection(bool withHeader);

    qint8 sortState = 0;

signals:
    void ctrlVPressed();
    void chartOnColumnTriggered(int chartType, int idxCol, int idxTarget);

public slots:
    void columnClicked(int col);
    void isDoubleClicked(const QModelIndex &index);

protected:
    void keyPressEvent(QKeyEvent *event) override;
};
