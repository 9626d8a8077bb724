#pragma once

#include <QList>
#include <QStringList>
#include <QtGlobal>

#include <memory>

// The columns one connection of a run reads and where they lie in its DATA line.
struct ReaderColumns
{
    // The FIELDS rows it sends, in the order of its output columns.
    QStringList fieldNames;
    // n + 1 positions for the n fields: where each starts in the DATA line, and the end of the
    // last one. Null until the run has planned them.
    std::unique_ptr<qint32[]> fieldOffsets;
    // Planning scratch: the sum of the lengths of its fields and their indices in the table's
    // field descriptions.
    qint32 rowLength = 0;
    QList<int> columnIndices;

    void clear()
    {
        fieldNames.clear();
        fieldOffsets.reset();
        rowLength = 0;
        columnIndices.clear();
    }
};
