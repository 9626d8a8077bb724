// orvanto-run: runs the SAPReader action of a graph file and writes its rows as CSV.
#include "commandline.h"
#include "csvwriter.h"
#include "databaserun.h"
#include "interruptwatcher.h"
#include "keptstate.h"
#include "keyscsv.h"
#include "outputfile.h"
#include "progressreporter.h"
#include "statefile.h"

#include <actionitem.h>
#include <actionrunner.h>
#include <globalparameters.h>
#include <graphfile.h>
#include <mainui.h>
#include <orvantoplugininterface.h>
#include <outputcolumninfo.h>
#include <pluginloader.h>

#include <QCoreApplication>
#include <QFile>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <optional>
#include <unistd.h>

namespace {

constexpr int exitOk = 0;
constexpr int exitFailed = 1;
constexpr int exitUsage = 2;

int usageError(const QString &reason)
{
    std::fprintf(stderr, "orvanto-run: %s\n", reason.toUtf8().constData());
    return exitUsage;
}

bool readInputRows(const QString &path, QList<QStringList> *rows, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read input '%1': %2").arg(path, file.errorString());
        return false;
    }
    const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QString line = lines.at(i);
        if (line.endsWith(u'\r'))
            line.chop(1);
        if (i == lines.size() - 1 && line.isEmpty())
            break; // the line feed that ends the file
        rows->append(QStringList{line});
    }
    return true;
}

// How the output stands after an interrupted run.
QString leftAsItWas(const OutputFile &output)
{
    return (output.existed() ? QStringLiteral("'%1' is left as it was")
                             : QStringLiteral("'%1' was not written"))
        .arg(output.name());
}

bool keepInterruptedRows(OutputFile &output, quint64 rows)
{
    bool kept = false;
    QString error;
    if (!output.keepPartial(&kept, &error)) {
        MainUI::addLog(1, error);
        return false;
    }
    if (output.partialName().isEmpty())
        return true; // a device or a pipe has what it got
    const QString what =
        rows == 1 ? QStringLiteral("the header and the 1 row read so far are")
        : rows    ? QStringLiteral("the header and the %1 rows read so far are").arg(rows)
                  : QStringLiteral("the header is");
    MainUI::addLog(3, QStringLiteral("interrupted: ") + leftAsItWas(output) +
                          (kept ? QStringLiteral("; %1 in '%2'").arg(what, output.partialName())
                                : QStringLiteral("; no row had been read")));
    return true;
}

// The keys go into place before the rows: a consumer that finds new rows also finds their keys.
bool commitKeys(OutputFile &file, std::optional<CsvWriter> &csv,
                const std::optional<RowsAndKeys> &keys, QString *error)
{
    if (!csv)
        return true;
    if (!keys->keysCame()) {
        file.discard();
        *error = QStringLiteral("the action handed over no keys for '%1'; nothing was written")
                     .arg(file.name());
        return false;
    }
    csv->finish(keys->keyHeader());
    if (csv->failed()) {
        file.discard();
        *error = QStringLiteral("cannot write '%1': %2")
                     .arg(file.name(), QString::fromLocal8Bit(std::strerror(csv->writeError())));
        return false;
    }
    return file.commit(error);
}

bool keepMark(StateFile &state, const QJsonObject &job, const QJsonObject &mark, QString *error)
{
    if (mark.isEmpty()) {
        *error = QStringLiteral("the action gave no mark; the state file '%1' is left as it was")
                     .arg(state.name());
        return false;
    }
    return state.write({job, mark}, error);
}

void summarize(const QString &output, const QJsonObject &mark, quint64 rows,
               const std::optional<RowsAndKeys> &keys)
{
    const QString window = keptstate::windowText(mark);
    if (window.isEmpty() && !keys)
        return;
    QString text = QStringLiteral("%1: %2 rows read").arg(output).arg(rows);
    if (!window.isEmpty())
        text += QStringLiteral(", the window ") + window;
    if (keys)
        text += QStringLiteral("; %1 keys in %2.keys.csv").arg(keys->keys()).arg(output);
    MainUI::addLog(4, text);
}

} // namespace

int main(int argc, char **argv)
{
    // A closed standard output would be taken by the next file opened, and the CSV would go
    // there. A read-only stand-in keeps the place, and the first write fails as it should.
    if (::fcntl(STDOUT_FILENO, F_GETFD) < 0 && errno == EBADF)
        ::open("/dev/null", O_RDONLY);
    // Before any thread exists, so that Ctrl+C reaches only the watcher.
    // The runner, the writer and the output file live on main's stack; the watcher may only
    // touch them while main says so.
    std::mutex runnerMutex;
    ActionRunner *activeRunner = nullptr;
    CsvWriter *activeCsv = nullptr;
    OutputFile *activeOutput = nullptr;
    // Said at once by the second signal, made while nothing else is going on.
    QByteArray partialNote;
    InterruptWatcher interrupts(
        [&](int) {
            static const char message[] =
                "orvanto-run: stopping the run (interrupt again to end at once)\n";
            [[maybe_unused]] const ssize_t shown =
                ::write(STDERR_FILENO, message, sizeof message - 1);
            std::lock_guard lock(runnerMutex);
            if (activeRunner)
                activeRunner->interrupt();
        },
        [&](int signal) {
            // A second signal: the user will not wait for the run to wind down.
            std::lock_guard lock(runnerMutex);
            static const char message[] = "orvanto-run: interrupted again, ending at once\n";
            [[maybe_unused]] ssize_t shown = ::write(STDERR_FILENO, message, sizeof message - 1);
            if (activeCsv && activeOutput) {
                // Held until the end, so that a write in flight is whole and no other follows.
                activeCsv->writeMutex().try_lock_for(std::chrono::milliseconds(500));
                const quint64 bytes = activeCsv->bytesOfWholeRows();
                activeOutput->keepPartialAtOnce(bytes);
                if (bytes > 0)
                    shown =
                        ::write(STDERR_FILENO, partialNote.constData(), size_t(partialNote.size()));
            }
            ::_exit(exitStatusFor(signal));
        });
    // A reader that went away is a failed write with its reason, not a silent end.
    std::signal(SIGPIPE, SIG_IGN);

    QCoreApplication app(argc, argv);
    RunOptions options;
    QString error;
    if (!parseCommandLine(app.arguments().mid(1), &options, &error))
        return usageError(error + QStringLiteral(" (try --help)"));
    if (options.help) {
        std::fputs(usageText().toUtf8().constData(), stdout);
        return exitOk;
    }
    if (options.version) {
        std::printf("orvanto-run %s (Qt %s)\n", ORVANTO_VERSION, qVersion());
        return exitOk;
    }
    if (!options.output.isEmpty() && isSameFile(options.output, options.graph))
        return usageError(
            QStringLiteral("the output '%1' is the graph itself").arg(options.output));

    PluginLoader loader(PluginLoader::defaultPluginPath());
    if (!loader.load())
        return usageError(loader.errorString());
    std::unique_ptr<ActionItem> prototype(loader.pluginInterface()->createAction(0, 0));
    if (!prototype)
        return usageError(QStringLiteral("the plug-in offers no action"));
    const XMLNode node = GraphFile::loadActionNode(
        options.graph, QString::fromLatin1(prototype->getTypeName()), &error);
    if (node.isEmpty())
        return usageError(error);

    GlobalParameters globals;
    globals.plainPasswords = options.plainPasswords;
    for (const auto &variable : options.variables)
        globals.setVariable(variable.first, variable.second);
    std::unique_ptr<ActionItem> action(prototype->createFromXML(node, &globals));
    if (!action)
        return usageError(QStringLiteral("cannot create the action of '%1'").arg(options.graph));

    if (!options.saveFile.isEmpty()) {
        if (!GraphFile::saveAction(options.saveFile, action.get(), &error)) {
            MainUI::addLog(1, error);
            return exitFailed;
        }
        return exitOk;
    }

    if (!options.inputFile.isEmpty()) {
        QList<QStringList> rows;
        if (!readInputRows(options.inputFile, &rows, &error))
            return usageError(error);
        action->setInputRows(0, rows);
    }

    const QJsonObject job = action->getIncrementalJob();
    const QString misfit = optionsNeedingChangedRows(options, !job.isEmpty());
    if (!misfit.isEmpty())
        return usageError(misfit);

    if (!options.database.isEmpty()) {
        const int status =
            runIntoDatabase(options, node, action, &globals, [&](ActionRunner *runner) {
                std::lock_guard lock(runnerMutex);
                activeRunner = runner;
                if (runner && interrupts.interrupted())
                    runner->interrupt();
            });
        // An interrupted load ends with the status of the signal that stopped it.
        return status == exitStatusFor(SIGINT) && interrupts.interrupted()
                   ? exitStatusFor(interrupts.signal())
                   : status;
    }

    // Before the output is touched: a second run of the same state stops here.
    std::optional<StateFile> stateFile;
    IncrementalStart start;
    start.wantKeys = options.deletes;
    if (!options.stateFile.isEmpty()) {
        stateFile.emplace(options.stateFile);
        if (!stateFile->startRun(job, &start, &error)) {
            MainUI::addLog(1, error);
            return exitFailed;
        }
    }
    if (!job.isEmpty())
        action->setIncrementalStart(start);

    OutputFile outputFile;
    if (!options.output.isEmpty() && !outputFile.open(options.output, &error))
        return usageError(error);
    OutputFile keysFile;
    std::optional<CsvWriter> keysCsv;
    if (options.deletes) {
        if (!keysFile.open(options.output + QStringLiteral(".keys.csv"), &error))
            return usageError(error);
        keysCsv.emplace(keysFile.descriptor(), options.nullText);
    }
    for (const QString &leftover : outputFile.removedLeftovers())
        MainUI::addLog(
            3, QStringLiteral("removed '%1', left by a run that no longer exists").arg(leftover));
    const QString outputName =
        options.output.isEmpty() ? QStringLiteral("standard output") : options.output;
    CsvWriter csv(options.output.isEmpty() ? STDOUT_FILENO : outputFile.descriptor(),
                  options.nullText);
    ActionItem *running = action.get();
    std::optional<QList<OutputColumnInfo>> columnInfo;
    std::optional<RowsAndKeys> rowsAndKeys;
    if (keysCsv)
        rowsAndKeys.emplace(csv, *keysCsv, [running, &columnInfo](const QString &field) {
            // Asked once a run: the action may have to read its dictionary for it.
            if (!columnInfo)
                columnInfo = running->getOutputColumnInfo();
            for (qsizetype i = 0; i < columnInfo->size(); ++i)
                if (columnInfo->at(i).fieldName == field)
                    return running->getOutputRowForOutputPin(0)->colName(int(i));
            return field;
        });
    ActionRunner runner(action.get(), rowsAndKeys ? static_cast<RowSink *>(&*rowsAndKeys) : &csv);
    // The first failed write ends the run: the rows after it would be lost anyway.
    csv.setFailureHandler([&runner] { runner.interrupt(); });
    {
        std::lock_guard lock(runnerMutex);
        activeRunner = &runner;
        activeCsv = &csv;
        if (!options.output.isEmpty())
            activeOutput = &outputFile;
        if (!outputFile.partialName().isEmpty())
            partialNote = (QStringLiteral("orvanto-run: ") + leftAsItWas(outputFile) +
                           QStringLiteral("; the rows read so far are in '%1'\n")
                               .arg(outputFile.partialName()))
                              .toLocal8Bit();
        // A Ctrl+C that came while the graph was being loaded stops the run before it starts.
        if (interrupts.interrupted())
            runner.interrupt();
    }

    const bool showProgress = !options.quiet && isatty(STDERR_FILENO);
    ProgressReporter progress([&csv] { return csv.rows(); },
                              [running] { return running->getExpectedRowCount(); });
    if (showProgress)
        progress.start();

    const ActionRunner::Outcome outcome = runner.run();
    csv.finish(action->getOutputRowForOutputPin(0)->colNames());
    const bool writeFailed = csv.failed();
    // A stop the user asked for ends as interrupted even if the plug-in reports the cut-off
    // call as failed; a failed write is a failure whatever else happened.
    const bool interrupted = !writeFailed && (runner.interrupted() || interrupts.interrupted());
    const bool failed = writeFailed || (!interrupted && outcome == ActionRunner::Failed);
    {
        std::lock_guard lock(runnerMutex);
        activeRunner = nullptr;
    }
    if (writeFailed)
        MainUI::addLog(
            1, QStringLiteral("cannot write the output (%1): %2")
                   .arg(outputName, QString::fromLocal8Bit(std::strerror(csv.writeError()))));
    // Only a complete run replaces the file; an interrupted one keeps its rows beside it.
    bool kept = true;
    if (failed || interrupted)
        keysFile.discard();
    if (failed)
        outputFile.discard();
    else if (interrupted)
        kept = options.output.isEmpty() || keepInterruptedRows(outputFile, csv.rows());
    else if (!commitKeys(keysFile, keysCsv, rowsAndKeys, &error)) {
        MainUI::addLog(1, error);
        outputFile.discard();
        kept = false;
    } else if (!outputFile.commit(&error)) {
        MainUI::addLog(1, error);
        kept = false;
    } else if (stateFile && !keepMark(*stateFile, job, running->getIncrementalMark(), &error)) {
        // The rows are in place; the next run reads them again, and a consumer merges by key.
        MainUI::addLog(1, error);
        kept = false;
    } else {
        summarize(outputName, running->getIncrementalMark(), csv.rows(), rowsAndKeys);
    }
    {
        // Only now: a second Ctrl+C during the commit must wait for it, not leave a stray file.
        std::lock_guard lock(runnerMutex);
        activeCsv = nullptr;
        activeOutput = nullptr;
    }
    if (showProgress)
        progress.finish(interrupted ? "interrupted" : failed || !kept ? "failed" : "done");
    action.reset();
    if (failed || !kept)
        return exitFailed;
    if (!interrupted)
        return exitOk;
    return exitStatusFor(interrupts.signal() ? interrupts.signal() : SIGINT);
}
