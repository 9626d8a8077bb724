/*
 * Turns the program's arguments into a RunOptions and refuses combinations that do not go
 * together. parseCommandLine reads the arguments once from left to right, checks the graph and the
 * database options, and ends with incrementalOptionsFit for the rules on marks and deletes. What
 * depends on the graph's content waits for optionsNeedingChangedRows, whose caller must already
 * know whether the graph reads changed rows only. Errors are handed back as text for the user, and
 * the first one found ends the check.
 */
#include "commandline.h"

#include <QRegularExpression>

#include <cstdlib>

namespace {

bool isVariableName(const QString &name)
{
    // Static, so the pattern is compiled once. Dots may follow the first character: `a.b1` passes,
    // `1a` and an empty name do not.
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z_][A-Za-z0-9_.]*$"));
    return pattern.match(name).hasMatch();
}

} // namespace

// The options are matched by hand in parseCommandLine, so a new or changed one has to be edited in
// both places.
QString usageText()
{
    return QStringLiteral(
        "usage: orvanto-run [options] GRAPH\n"
        "Runs the SAPReader action of GRAPH and writes its rows as CSV.\n"
        "  -o, --output FILE     write the rows as CSV (default, and -o -: standard output)\n"
        "  --database CONNINFO   load the rows into PostgreSQL instead (a libpq connection "
        "string or URI;\n"
        "                        give the password in PGPASSWORD or ~/.pgpass, not here)\n"
        "  --table NAME          the table --database replaces, table or schema.table "
        "(default: the\n"
        "                        SAP table's name in lower case)\n"
        "  --load full|merge     full (default): the load makes the table anew; merge: the rows "
        "changed\n"
        "                        since the last run are merged by key, the mark kept in "
        "orvanto_state\n"
        "  --state FILE          with -o FILE: the mark of the last run, for a graph that reads "
        "changed\n"
        "                        rows only (a JSON file; missing: the first run)\n"
        "  --deletes             with --load merge: delete the rows whose keys SAP no longer "
        "has; with\n"
        "                        -o FILE: write every key SAP has to FILE.keys.csv\n"
        "  --var NAME=VALUE      define the host variable NAME; --var NAME takes the value from "
        "the environment\n"
        "  --input FILE          rows of input pin 0 (one column name per line), for "
        "readModeColumns 2\n"
        "  --plain-passwords     the host keeps passwords in plain text\n"
        "  --save FILE           write the action back after loading it, and exit\n"
        "  --null TEXT           how NULL cells are written (default: nothing)\n"
        "  -q, --quiet           no progress line\n"
        "  -h, --help            this text\n"
        "  --version             the program's version and the Qt version\n");
}

// Both pointers must be valid. After a failure the options hold whatever was read up to then, so
// they are of use only when this returns true. An option given twice keeps its last value, while
// each --var adds an entry.
bool parseCommandLine(const QStringList &arguments, RunOptions *options, QString *error)
{
    auto fail = [error](const QString &why) {
        *error = why;
        return false;
    };
    QStringList positional;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        QString arg = arguments.at(i);
        QString inlineValue;
        bool hasInline = false;
        // Only long options are split, and at the first `=`: `--database=host=x` gives the value
        // `host=x`, while `-o=x` stays whole and ends as an unknown option.
        if (arg.startsWith(u"--") && arg.contains(u'=')) {
            const qsizetype eq = arg.indexOf(u'=');
            inlineValue = arg.mid(eq + 1);
            arg = arg.left(eq);
            hasInline = true;
        }
        // Takes the value after `=` if there was one, else the next argument, moving i past it so
        // that the loop does not read it again. That argument is taken even if it starts with a
        // dash, which is what makes `-o -` work.
        auto value = [&](QString *target) {
            if (hasInline) {
                *target = inlineValue;
                return true;
            }
            if (i + 1 >= arguments.size())
                return false;
            *target = arguments.at(++i);
            return true;
        };
        if (arg == u"-o" || arg == u"--output") {
            // The second test catches `--output=`, which has a value, but an empty one.
            if (!value(&options->output) || options->output.isEmpty())
                return fail(QStringLiteral("%1 needs a file name").arg(arg));
            // Empty output stands for standard output from here on, so `-o -` counts as no file in
            // the later checks and may go with --database.
            if (options->output == u"-")
                options->output.clear();
        } else if (arg == u"--database") {
            if (!value(&options->database) || options->database.isEmpty())
                return fail(QStringLiteral("--database needs a connection string"));
        } else if (arg == u"--table") {
            if (!value(&options->table) || options->table.isEmpty())
                return fail(QStringLiteral("--table needs a table name"));
        } else if (arg == u"--load") {
            QString mode;
            if (!value(&mode) || (mode != u"full" && mode != u"merge"))
                return fail(QStringLiteral("--load needs full or merge"));
            options->merge = mode == u"merge";
            // Kept apart from merge, because `--load full` leaves merge false just as no --load
            // does, and it too needs --database.
            options->loadGiven = true;
        } else if (arg == u"--state") {
            if (!value(&options->stateFile) || options->stateFile.isEmpty())
                return fail(QStringLiteral("--state needs a file name"));
        } else if (arg == u"--deletes" && !hasInline) {
            // Switches take no value: `--deletes=yes` skips this branch and ends as an unknown
            // option.
            options->deletes = true;
        } else if (arg == u"--input") {
            if (!value(&options->inputFile) || options->inputFile.isEmpty())
                return fail(QStringLiteral("--input needs a file name"));
        } else if (arg == u"--save") {
            if (!value(&options->saveFile) || options->saveFile.isEmpty())
                return fail(QStringLiteral("--save needs a file name"));
        } else if (arg == u"--null") {
            // Unlike a file name, this text may be empty: `--null=` is accepted.
            if (!value(&options->nullText))
                return fail(QStringLiteral("--null needs a text"));
            // Such a text is written quoted, and a loader would take it for a text, not NULL.
            if (options->nullText.contains(QRegularExpression(QStringLiteral("[,\"\r\n]"))))
                return fail(QStringLiteral("--null: a comma, a quote or a line break would be "
                                           "written quoted, as a text, and not read as NULL"));
        } else if (arg == u"--var") {
            QString definition;
            if (!value(&definition))
                return fail(QStringLiteral("--var needs NAME=VALUE or NAME"));
            // The first `=` ends the name, so `A=b=c` defines A as `b=c`, and `A=` defines it as
            // empty. Without `=` the value comes from the environment.
            const qsizetype eq = definition.indexOf(u'=');
            const QString name = eq < 0 ? definition : definition.left(eq);
            if (!isVariableName(name))
                return fail(QStringLiteral("--var: '%1' is not a variable name").arg(name));
            QString val;
            if (eq >= 0) {
                val = definition.mid(eq + 1);
            } else {
                const QByteArray env = qgetenv(name.toLocal8Bit().constData());
                // qgetenv gives an empty result for an unset variable and for an empty one; this
                // test tells them apart, so a variable set to nothing is accepted.
                if (!qEnvironmentVariableIsSet(name.toLocal8Bit().constData()))
                    return fail(QStringLiteral("--var %1: no such environment variable").arg(name));
                val = QString::fromLocal8Bit(env);
            }
            options->variables.append({name, val});
        } else if (arg == u"--plain-passwords" && !hasInline) {
            options->plainPasswords = true;
        } else if ((arg == u"-q" || arg == u"--quiet") && !hasInline) {
            options->quiet = true;
        } else if ((arg == u"-h" || arg == u"--help") && !hasInline) {
            options->help = true;
        } else if (arg == u"--version" && !hasInline) {
            options->version = true;
        } else if (arg == u"--") {
            // After `--` the rest are file names, so a graph whose name starts with a dash can be
            // given.
            positional += arguments.mid(i + 1);
            break;
        } else if (arg.startsWith(u'-') && arg.size() > 1) {
            // The message uses the argument as typed, since arg has lost its `=value` by now. A
            // lone `-` is not an option and goes to the positional ones.
            return fail(QStringLiteral("unknown option %1").arg(arguments.at(i)));
        } else {
            positional.append(arg);
        }
    }
    // Help and version need no graph, so they return before the checks below; a bad option
    // anywhere before `--` has already failed.
    if (options->help || options->version)
        return true;
    if (positional.isEmpty())
        return fail(QStringLiteral("no graph file given"));
    if (positional.size() > 1)
        return fail(QStringLiteral("one graph file expected, got %1").arg(positional.size()));
    options->graph = positional.first();
    if (!options->database.isEmpty() && !options->output.isEmpty())
        return fail(QStringLiteral("--database and -o exclude each other"));
    if (!options->table.isEmpty() && options->database.isEmpty())
        return fail(QStringLiteral("--table goes with --database"));
    return incrementalOptionsFit(*options, error);
}

// Works on finished options and leaves error untouched when they fit. An empty output means
// standard output here, as parseCommandLine stores it.
bool incrementalOptionsFit(const RunOptions &options, QString *error)
{
    auto fail = [error](const QString &why) {
        *error = why;
        return false;
    };
    const bool toDatabase = !options.database.isEmpty();
    if (options.loadGiven && !toDatabase)
        return fail(QStringLiteral("--load goes with --database"));
    if (!options.stateFile.isEmpty()) {
        if (toDatabase)
            return fail(QStringLiteral("--state goes with -o FILE; a load into the database "
                                       "keeps its mark in table orvanto_state"));
        if (options.output.isEmpty())
            return fail(QStringLiteral("--state needs -o FILE: the mark moves only once the "
                                       "file has taken its place"));
        // One file cannot hold both the rows and the mark.
        if (options.stateFile == options.output)
            return fail(QStringLiteral("--state and -o name the same file"));
    }
    if (options.deletes) {
        // Since merge is false unless asked for, `--database X --deletes` without --load is
        // refused here too.
        if (toDatabase && !options.merge)
            return fail(QStringLiteral("--deletes goes with --load merge: a full load makes "
                                       "the table anew, without the deleted rows"));
        if (!toDatabase && options.output.isEmpty())
            return fail(QStringLiteral("--deletes needs -o FILE (the keys go to "
                                       "FILE.keys.csv) or --database with --load merge"));
    }
    return true;
}

// Returns the message for the user, or an empty string when nothing stands against the run.
QString optionsNeedingChangedRows(const RunOptions &options, bool readsChangedRowsOnly)
{
    if (readsChangedRowsOnly)
        return QString();
    // Names just one option, the first that applies: `--load merge --deletes` is reported as
    // `--load merge`.
    const QString which = options.merge                  ? QStringLiteral("--load merge")
                          : !options.stateFile.isEmpty() ? QStringLiteral("--state")
                          : options.deletes              ? QStringLiteral("--deletes")
                                                         : QString();
    if (which.isEmpty())
        return QString();
    // Both texts go into one arg() call, so a `%1` inside the graph's name is not taken for a
    // place to fill.
    return QStringLiteral("%1 needs a graph that reads changed rows only (deltaFields); '%2' "
                          "reads every row")
        .arg(which, options.graph);
}
