/*
 * Runs an action with a DatabaseLoad as its row sink and turns the outcome into log lines and an
 * exit code. The order counts: typed values, connection, begin, the start taken from the kept
 * mark, the run, then the commit, so that what can be refused early is refused before any row is
 * read. Rows go from the runner to the load; the code here decides afterwards whether they are
 * committed. The load and the runner hold plain pointers to the action, so it must stay in place
 * while they live.
 */
#include "databaserun.h"

#include "commandline.h"
#include "databaseload.h"
#include "keptstate.h"
#include "pgconnection.h"
#include "progressreporter.h"

#include <actionitem.h>
#include <actionrunner.h>
#include <graphfile.h>
#include <mainui.h>
#include <xmlnode.h>

#include <QRegularExpression>

#include <unistd.h>

namespace {

constexpr int exitOk = 0;
constexpr int exitFailed = 1;
// The caller compares this with exitStatusFor(SIGINT), 128 + 2, and puts the status of the signal
// really taken in its place: a SIGTERM ends as 143. Another value here would break that
// comparison.
constexpr int exitInterrupted = 130;

int failWith(const QString &text)
{
    MainUI::addLog(1, text);
    return exitFailed;
}

// The same action with typedValues on: a database takes no number with its sign behind.
std::unique_ptr<ActionItem> withTypedValues(ActionItem *action, GlobalParameters *globals)
{
    QString xml = GraphFile::actionXml(action);
    // The backreference asks for the quote that opened the value, so "0" and '0' both match. A
    // setting left in the text would stand beside the inserted one as a duplicate attribute.
    static const QRegularExpression existing(
        QStringLiteral("\\s+typedValues\\s*=\\s*(['\"])[^'\"]*\\1"));
    xml.remove(existing);
    // The insert position is the length of this prefix, so the text must open with the element
    // itself: for SAPReader the attribute goes in at offset 10, right behind the name. Anything in
    // front of the element gives null.
    const QString start = u'<' + QString::fromLatin1(action->getTypeName());
    if (!xml.startsWith(start))
        return nullptr;
    xml.insert(start.size(), QStringLiteral(" typedValues='1'"));
    const XMLNode node = XMLNode::parseString(xml);
    if (node.isEmpty())
        return nullptr;
    return std::unique_ptr<ActionItem>(action->createFromXML(node, globals));
}

// The start of the run from the mark the database keeps for the target.
bool startFromTable(DatabaseLoad &load, const RunOptions &options, const QJsonObject &job,
                    IncrementalStart *start, QString *error)
{
    // Set before the early return, since a load that does not merge passes it on too.
    start->wantKeys = options.deletes;
    if (!options.merge)
        return true;
    // Stays true on a first run as well; there previousMark is simply left empty.
    start->markKept = true;
    KeptState kept;
    bool found = false;
    if (!load.readState(&kept, &found, error))
        return false;
    // Going on from the mark would fetch only later changes, and the newly made table would lack
    // the older rows. The check needs the target state, so begin must have run.
    if (found && !load.targetState().exists) {
        MainUI::addLog(4, QStringLiteral("table %1 is gone: its mark is dropped, and this run "
                                         "reads everything")
                              .arg(load.tableShown()));
        return true;
    }
    if (!found)
        return true;
    // A mark counts only for the job it was made with: after a change of client or filter, rows
    // from before it could be missing from the table. A full load never gets here, as it returned
    // above without reading the mark.
    const QString key = keptstate::firstDifference(kept.job, job);
    if (!key.isEmpty()) {
        *error = QStringLiteral("its mark belongs to another job (%1); a full load (--load full) "
                                "makes the table anew for this one")
                     .arg(keptstate::differenceText(key, kept.job, job));
        return false;
    }
    start->previousMark = kept.mark;
    return true;
}

void summarize(const DatabaseLoad &load, bool merge, const QJsonObject &mark)
{
    const QString window = keptstate::windowText(mark);
    QString text =
        merge
            ? QStringLiteral("table %1: %2 rows read, %3 merged (new or changed), "
                             "%4 deleted; committed")
                  .arg(load.tableShown())
                  .arg(load.rows())
                  .arg(load.merged())
                  .arg(load.deleted())
            : QStringLiteral("table %1: %2 rows committed").arg(load.tableShown()).arg(load.rows());
    if (!window.isEmpty())
        text += QStringLiteral("; the window ") + window;
    MainUI::addLog(4, text);
}

} // namespace

int runIntoDatabase(const RunOptions &options, const XMLNode &node,
                    std::unique_ptr<ActionItem> &action, GlobalParameters *globals,
                    const std::function<void(ActionRunner *)> &setRunner)
{
    // The caller's pointer is replaced, so it owns the typed action from here on. This has to come
    // before the load and the runner take the raw pointer, which the swap would leave dangling.
    if (!xmltob(node.getAttribute(L"typedValues"))) {
        std::unique_ptr<ActionItem> typed = withTypedValues(action.get(), globals);
        if (!typed)
            return failWith(QStringLiteral("cannot turn typed values on for the load"));
        action = std::move(typed);
        MainUI::addLog(4, QStringLiteral("the graph does not set typedValues='1'; this load "
                                         "turns it on (the graph file is not changed)"));
    }
    const QString sapTable =
        action->expandString(xmltoa(node.getAttribute(L"tableName"))).trimmed().toUpper();
    const PgTarget target =
        PgTarget::parse(options.table.isEmpty() ? sapTable.toLower() : options.table);
    if (target.table.isEmpty())
        return failWith(QStringLiteral("no table to load into: give one with --table"));

    // Before SAP is read: a load that cannot end well does not start.
    PgConnection conn;
    QString error;
    if (!conn.connect(options.database, &error))
        return failWith(error);
    // The load is built first because the runner needs it as its sink, so the callback captures
    // this variable by reference. Until it is set, a stop from the load does nothing.
    ActionRunner *runnerSeen = nullptr;
    DatabaseLoad load(conn, target, action.get(), sapTable, options.merge, [&runnerSeen] {
        if (runnerSeen)
            runnerSeen->interrupt();
    });
    // An empty job means a run that is not incremental: begin gets false, no start is set and no
    // mark is kept.
    const QJsonObject job = action->getIncrementalJob();
    if (!load.begin(!job.isEmpty(), &error))
        return failWith(QStringLiteral("cannot load table %1: %2").arg(target.shown(), error));
    load.setClient(job.value(QLatin1String("client")).toString());
    IncrementalStart start;
    if (!startFromTable(load, options, job, &start, &error))
        return failWith(QStringLiteral("cannot load table %1: %2").arg(load.tableShown(), error));
    if (!job.isEmpty())
        action->setIncrementalStart(start);

    ActionRunner runner(action.get(), &load);
    runnerSeen = &runner;
    setRunner(&runner);
    const bool showProgress = !options.quiet && isatty(STDERR_FILENO);
    ActionItem *running = action.get();
    ProgressReporter progress([&load] { return load.rows(); },
                              [running] { return running->getExpectedRowCount(); });
    if (showProgress)
        progress.start();
    const ActionRunner::Outcome outcome = runner.run();
    // The runner lives on this stack, so the pointer given out is taken back as soon as the run
    // returns. From here a first Ctrl+C no longer reaches it, and the commit goes on.
    setRunner(nullptr);

    // Asked before the outcome: a failing load stops the run through interrupt, which would
    // otherwise pass for a stop by the user and end with 130.
    const bool loadFailed = load.failed();
    const bool interrupted = !loadFailed && outcome == ActionRunner::Interrupted;
    bool committed = false;
    if (!loadFailed && outcome == ActionRunner::Finished) {
        // The mark is read only after the run has finished. Without a job it is empty, so commit
        // gets null and drops the target's mark.
        KeptState next{job, job.isEmpty() ? QJsonObject() : action->getIncrementalMark()};
        // Without keys nothing is committed, not even the rows: the new mark would move on while
        // deleted rows stayed in the table.
        if (options.deletes && !load.keysCame()) {
            error = QStringLiteral("the action handed over no keys for the deletes");
        } else {
            committed = load.commit(next.mark.isEmpty() ? nullptr : &next, &error);
        }
        if (!committed)
            MainUI::addLog(
                1, QStringLiteral("cannot load table %1: %2").arg(load.tableShown(), error));
    } else if (loadFailed) {
        MainUI::addLog(
            1,
            QStringLiteral("cannot load table %1: %2").arg(load.tableShown(), load.failureText()));
    }
    // Reached on every outcome of the run, also after a successful commit, so rollback must stay
    // harmless then.
    load.rollback();
    if (showProgress)
        progress.finish(committed && options.merge ? QStringLiteral("done: %1 merged, %2 deleted")
                                                         .arg(load.merged())
                                                         .arg(load.deleted())
                        : committed   ? QStringLiteral("done")
                        : interrupted ? QStringLiteral("interrupted")
                                      : QStringLiteral("failed"));
    if (committed) {
        summarize(load, options.merge,
                  job.isEmpty() ? QJsonObject() : action->getIncrementalMark());
        return exitOk;
    }
    if (!interrupted)
        MainUI::addLog(4, QStringLiteral("table %1 is as it was").arg(load.tableShown()));
    else
        MainUI::addLog(4,
                       QStringLiteral("interrupted: table %1 is as it was").arg(load.tableShown()));
    return interrupted ? exitInterrupted : exitFailed;
}
