#pragma once

#include <QString>

class QWidget;

// Choosing a file to write. The suffix is added to a bare name first, and only then is an
// existing file of that name offered for replacing: a file dialog's own question would look at
// the name without it.
namespace FileToWrite {
// `file` with ".suffix" when its name has none; empty stays empty.
QString withSuffix(const QString &file, const QString &suffix);
// The file dialog, then the question; empty when the user cancels or keeps an existing file.
QString ask(QWidget *parent, const QString &title, const QString &start, const QString &filter,
            const QString &suffix);
// True when `file` does not exist or the user agrees to replace it.
bool mayReplace(QWidget *parent, const QString &title, const QString &file);
} // namespace FileToWrite
