#pragma once

#include <QDataStream>
#include <QStringList>
#include <QTemporaryFile>

#include <functional>

// The rows of a run that the view does not keep, in a temporary file as they come, so that an
// export can still write every row. Made on the window's thread, written on the run's thread
// (the file is created with the first row), read once the run is over.
class RowSpool
{
public:
    RowSpool();

    // False once writing failed; the rows after that are lost and error() says why.
    bool append(const QStringList &row);
    // Ends the writing; false when a row did not reach the file.
    bool finish();
    quint64 rows() const { return count; }
    QString error() const { return failure; }
    // Calls `each` with every row in the order of arrival; false when reading failed.
    bool forEach(const std::function<void(const QStringList &)> &each);

private:
    bool open();

    QTemporaryFile file;
    QDataStream stream;
    quint64 count = 0;
    QString failure;
};
