/*
 * Carries a run's state between the host and its readers, and turns the settings into what a logon
 * or a run works with. Failures meet in failRun, which marks the host's state and the error flag
 * and requests the stop that runIsGoing checks. Logon settings and plan are built anew on each
 * call, so setIncrementalStart must come before runPlan for its values to count.
 */
#include "sapreader.h"

#include <globalparameters.h>
#include <hosthelpers.h>
#include <mainui.h>

int SAPReader::runState() const
{
    // Without global parameters both runIsGoing and hostRunning are therefore false.
    return globalParams ? globalParams->runState.load() : int(GlobalParameters::Idle);
}

void SAPReader::failRun(const QString &firstError)
{
    if (globalParams)
        globalParams->runState = GlobalParameters::Failed;
    // Failures can come from several threads: the exchange lets one caller see false, and that one
    // alone may raise the event. A first failure without text sets the flag and raises none.
    const bool first = !errorFlag.exchange(true);
    stop_.request();
    if (first && !firstError.isEmpty())
        runEvent(RunEvent{RunEvent::Kind::Failed, 0, 0, 0, firstError});
}

bool SAPReader::runIsGoing() const
{
    // stop() requests stop_ without touching the host's state here, so Running alone would let
    // readers go on.
    return runState() == GlobalParameters::Running && !stop_.requested();
}

void SAPReader::notice(const SapNotice &notice)
{
    MainUI::addLog(notice.level, notice.text);
    if (notice.warning)
        warningFlag = true;
    // A positive total of attempts marks a retry; other notices raise no event.
    if (notice.of > 0)
        runEvent(RunEvent{RunEvent::Kind::Retry, notice.attempt, notice.of, notice.seconds, {}});
}

void SAPReader::fail(const SapError &error)
{
    QString text = error.text;
    // A graph written by hand often holds a plain password where a sealed one is looked for.
    if (error.code == RFC_LOGON_FAILURE && passwordNotUnsealed && password.isEmpty())
        text += QStringLiteral(" The password in the graph did not unseal and was taken as "
                               "empty: a password written in plain text needs ep='0'.");
    if (!error.sapWarnings.isEmpty())
        MainUI::addLog(1, error.sapWarnings);
    MainUI::addLog(1, text);
    if (!error.notice.isEmpty())
        MainUI::addLog(4, error.notice);
    // Last, so that the log already holds the cause when the stop and the event go out.
    failRun(text);
}

LogonSettings SAPReader::logonSettings() const
{
    LogonSettings s;
    s.hostName = expandString(hostName);
    s.login = expandString(login);
    s.password =
        expandSecret(password, QStringLiteral("the password names a variable that is not defined"));
    s.sysnr = expandString(sysnr);
    s.client = expandString(client);
    s.language = expandString(language);
    s.sysid = expandString(sysid);
    s.group = expandString(group);
    s.router = expandString(router);
    s.trace = trace;
    s.loadBalancing = loadBalancing;
    return s;
}

RetryPolicy SAPReader::retryPolicy() const
{
    return RetryPolicy{nRetry, sleepTime};
}

RunPlan SAPReader::runPlan() const
{
    RunPlan plan;
    plan.function = expandString(abapFunction);
    // Upper case as in getIncrementalJob, so mara and MARA name one table in both the plan and the
    // job.
    plan.table = expandString(tableName).toUpper();
    plan.filter = expandString(filter);
    plan.maxExtractSize = expandString(maxExtractSize);
    plan.sleepTime2 = expandString(sleepTime2);
    plan.rowSkips = expandString(rowSkips);
    plan.rowCount = expandString(rowCount);
    plan.retries = nRetry;
    plan.retryWaitSeconds = sleepTime;
    plan.maxCharOneRow = maxCharOneRow;
    // Held to the range 1 to 16: 0 becomes 1, and 40 becomes 16.
    plan.parallelReads = qBound(minParallelReads, parallelReads, maxParallelReads);
    plan.columnChoice = readModeColumns == 1 ? ColumnChoice::Listed
                        : readModeColumns == 2
                            ? ColumnChoice::FromInput
                            : ColumnChoice::All; // and values the panel never sets
    plan.columns = columns;
    plan.fieldTextNames = outputColumnName != 0;
    plan.emptyToNull = emptyToNull;
    plan.keyRanges = keyRanges;
    plan.typedValues = typedValues;
    plan.consistentRows = consistentRows;
    plan.maxConnections = qBound(minConnections, maxConnections, maxConnectionsLimit);
    // Trimmed but not expanded, as blanks alone must count as no fields; getIncrementalJob tests
    // it the same way.
    plan.deltaFields = deltaFields.trimmed();
    plan.wantKeys = incrementalStart.wantKeys;
    plan.keysFilter = expandString(filter);
    plan.deltaOverlap = qBound(minDeltaOverlap, deltaOverlap, maxDeltaOverlap);
    plan.markKept = incrementalStart.markKept;
    plan.previousMark = incrementalStart.previousMark;
    return plan;
}

void SAPReader::setIncrementalStart(const IncrementalStart &start)
{
    incrementalStart = start;
}

OneRow *SAPReader::outputRow()
{
    return getOutputRowForOutputPin(0);
}

void SAPReader::outputRowReady()
{
    setRowReadyForOutput(0);
}

std::optional<QString> SAPReader::nextInputText()
{
    OneRow *row = getNextRowFromInPin(0);
    // No row gives nullopt, which stays distinct from a row whose first column is empty.
    if (!row)
        return std::nullopt;
    return detach(row->col(0));
}

bool SAPReader::hostRunning() const
{
    return runState() == GlobalParameters::Running;
}

void SAPReader::log(int level, const QString &text)
{
    MainUI::addLog(level, text);
}
