/*
 * Asks where to save and returns the name once it is free or the user agrees to replace what is
 * there. ask completes the name with withSuffix before mayReplace checks it, so the question is
 * about the name that is returned.
 */
#include "filetowrite.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

QString FileToWrite::withSuffix(const QString &file, const QString &suffix)
{
    // Another extension is kept: with the suffix csv, "rows" becomes "rows.csv" but "rows.txt"
    // stays.
    if (file.isEmpty() || !QFileInfo(file).suffix().isEmpty())
        return file;
    return file + u'.' + suffix;
}

QString FileToWrite::ask(QWidget *parent, const QString &title, const QString &start,
                         const QString &filter, const QString &suffix)
{
    const QString chosen = QFileDialog::getSaveFileName(parent, title, start, filter, nullptr,
                                                        QFileDialog::DontConfirmOverwrite);
    const QString file = withSuffix(chosen, suffix);
    if (file.isEmpty() || !mayReplace(parent, title, file))
        return QString();
    return file;
}

bool FileToWrite::mayReplace(QWidget *parent, const QString &title, const QString &file)
{
    if (!QFileInfo::exists(file))
        return true;
    const QFileInfo info(file);
    // No is the default button, so pressing Enter keeps the existing file.
    const auto answer = QMessageBox::question(
        parent, title,
        QCoreApplication::translate("FileToWrite", "%1 already exists in %2.\nReplace it?")
            .arg(info.fileName(), QDir::toNativeSeparators(info.absolutePath())),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    return answer == QMessageBox::Yes;
}
