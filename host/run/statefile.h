#pragma once

#include "keptstate.h"

#include <incrementalrun.h>

#include <QString>

// The state file of --state: the mark of the last complete run of a job with -o. A lock file
// beside it (`FILE.lock`, held with flock for as long as the run goes) makes a second run of the
// same state fail at start; the state itself is replaced whole (a temporary file, then rename),
// so a reader sees the old mark or the new one, never half of it.
class StateFile
{
public:
    explicit StateFile(const QString &path) : path(path) {}
    ~StateFile();
    StateFile(const StateFile &) = delete;
    StateFile &operator=(const StateFile &) = delete;

    // False with *error when another run holds the lock, or the lock file cannot be made.
    bool lock(QString *error);
    // *found is false when there is no state file: a first run. A file that cannot be read or
    // is not a state is an error that names it.
    bool read(KeptState *state, bool *found, QString *error);
    bool write(const KeptState &state, QString *error);

    const QString &name() const { return path; }

    // Before the run of `job`: locks, reads and checks the state; sets the start's mark.
    bool startRun(const QJsonObject &job, IncrementalStart *start, QString *error);

private:
    QString path;
    int lockFd = -1;
};
