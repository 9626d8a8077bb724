// orvanto-run: runs the SAPReader action of a graph file and writes its rows as CSV.
#include "commandline.h"
#include "csvwriter.h"
#include "interruptwatcher.h"
#include "progressreporter.h"

#include <actionitem.h>
#include <actionrunner.h>
#include <globalparameters.h>
#include <graphfile.h>
#include <mainui.h>
#include <orvantoplugininterface.h>
#include <pluginloader.h>

#include <QCoreApplication>
#include <QFile>

#include <cstdio>
#include <memory>
#include <mutex>
#include <unistd.h>

namespace {

constexpr int exitOk = 0;
constexpr int exitFailed = 1;
constexpr int exitUsage = 2;
constexpr int exitInterrupted = 130;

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

} // namespace

int main(int argc, char **argv)
{
    // Before any thread exists, so that Ctrl+C reaches only the watcher.
    // The runner lives on main's stack; the watcher may only touch it while main says so.
    std::mutex runnerMutex;
    ActionRunner *activeRunner = nullptr;
    InterruptWatcher interrupts([&] {
        std::lock_guard lock(runnerMutex);
        if (activeRunner)
            activeRunner->interrupt();
    });

    QCoreApplication app(argc, argv);
    RunOptions options;
    QString error;
    if (!parseCommandLine(app.arguments().mid(1), &options, &error))
        return usageError(error + QStringLiteral(" (try --help)"));
    if (options.help) {
        std::fputs(usageText().toUtf8().constData(), stdout);
        return exitOk;
    }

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

    std::FILE *out = stdout;
    if (!options.output.isEmpty()) {
        out = std::fopen(QFile::encodeName(options.output).constData(), "wb");
        if (!out)
            return usageError(QStringLiteral("cannot write '%1'").arg(options.output));
    }
    CsvWriter csv(out, options.nullText);
    ActionRunner runner(action.get(), &csv);
    {
        std::lock_guard lock(runnerMutex);
        activeRunner = &runner;
        // A Ctrl+C that came while the graph was being loaded stops the run before it starts.
        if (interrupts.interrupted())
            runner.interrupt();
    }

    const bool showProgress = !options.quiet && isatty(STDERR_FILENO);
    ActionItem *running = action.get();
    ProgressReporter progress([&csv] { return csv.rows(); },
                              [running] { return running->getExpectedRowCount(); });
    if (showProgress)
        progress.start();

    const ActionRunner::Outcome outcome = runner.run();
    csv.finish(action->getOutputRowForOutputPin(0)->colNames());
    const bool interrupted = runner.interrupted() || interrupts.interrupted();
    if (showProgress)
        progress.finish(interrupted                       ? "interrupted"
                        : outcome == ActionRunner::Failed ? "failed"
                                                          : "done");
    {
        std::lock_guard lock(runnerMutex);
        activeRunner = nullptr;
    }
    if (out != stdout && std::fclose(out) != 0)
        csv.markFailed();
    if (csv.failed()) {
        MainUI::addLog(1, QStringLiteral("writing the CSV output failed"));
        return exitFailed;
    }
    action.reset();
    if (interrupted)
        return exitInterrupted;
    return outcome == ActionRunner::Failed ? exitFailed : exitOk;
}
