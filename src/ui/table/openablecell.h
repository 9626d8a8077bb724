#pragma once

#include <QString>
#include <QUrl>

// Whether a column with this title holds files, URLs or graphs that a double click opens.
bool isOpenableColumnTitle(const QString &title);

// What a cell of such a column opens: the target of the url("label","target") and
// url("target") forms, else the text itself. Empty when there is nothing to open.
QString openableCellTarget(QString text);

// The address handed to the desktop for a target of a column with this title: in URL columns
// a text without a scheme is guessed as a web address; elsewhere it is a file, relative ones
// taken from the current folder.
QUrl openableCellUrl(const QString &title, const QString &target);
