#pragma once

#include <QString>
#include <QStringList>

// The temporary files that orvanto-run writes beside an output file: `.NAME.part-PID-TAG`. The
// writing process holds a lock on its file for as long as it lives, so a file whose process is
// gone and that nobody holds is a leftover of a killed run.
namespace partfiles {

// A fresh name for a temporary file of `fileName`, for this process.
QString newName(const QString &fileName);

// Removes, in `folder`, the temporary files of `fileName` that belong to this user and whose
// processes no longer exist; returns their names. Files named otherwise are never touched.
QStringList removeLeftovers(const QString &folder, const QString &fileName);

} // namespace partfiles
