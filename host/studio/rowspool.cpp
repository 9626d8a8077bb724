/*
 * Streams rows one after another into a temporary file and reads them back from its start. The
 * first failure to create or write the file is kept in `failure`, and from then on append(),
 * finish() and forEach() return false. `count` holds the rows the stream accepted and tells
 * forEach() where to stop.
 */
#include "rowspool.h"

#include <QCoreApplication>
#include <QDir>

RowSpool::RowSpool() : file(QDir::tempPath() + QStringLiteral("/orvanto-studio-rows-XXXXXX"))
{
    // The file is created here, so error() can tell of a failure before the first row comes.
    if (!file.open())
        failure =
            QCoreApplication::translate("RowSpool", "cannot create a temporary file in %1: %2")
                .arg(QDir::toNativeSeparators(QDir::tempPath()), file.errorString());
    else
        stream.setDevice(&file);
}

bool RowSpool::append(const QStringList &row)
{
    if (!failure.isEmpty())
        return false;
    // a null text stays null through the stream: NULL cells keep what they are
    stream << row;
    if (stream.status() != QDataStream::Ok) {
        failure =
            QCoreApplication::translate("RowSpool", "writing the temporary file %1 failed: %2")
                .arg(QDir::toNativeSeparators(file.fileName()), file.errorString());
        return false;
    }
    ++count;
    return true;
}

bool RowSpool::finish()
{
    // Writes are buffered, so a full disk may show only at this flush.
    if (failure.isEmpty() && file.isOpen() && !file.flush())
        failure =
            QCoreApplication::translate("RowSpool", "writing the temporary file %1 failed: %2")
                .arg(QDir::toNativeSeparators(file.fileName()), file.errorString());
    return failure.isEmpty();
}

bool RowSpool::forEach(const std::function<void(const QStringList &)> &each)
{
    if (!failure.isEmpty())
        return false;
    if (count == 0)
        return true;
    if (!file.seek(0))
        return false;
    // A reading stream of its own leaves the status of the writing one alone.
    QDataStream in(&file);
    QStringList row;
    for (quint64 i = 0; i < count; ++i) {
        in >> row;
        if (in.status() != QDataStream::Ok)
            return false;
        each(row);
    }
    // the next rows of a later read follow on from the end
    return file.seek(file.size());
}
