/*
 * Drives one SAPReader through an ActionRunner and gathers what came of it. Rows go to a
 * CollectingSink and log entries to a RecordingMainUI; once the runner has returned, both are
 * copied into a RunResult with the reader's flags. An optional callback runs beside it on a second
 * thread and follows the progress through a RunProbe.
 */
#include "runharness.h"

#include <onerow.h>

#include <thread>

namespace extracttest {

void CollectingSink::rowReady(int, const OneRow &row)
{
    if (rows.isEmpty())
        names = row.colNames();
    QStringList cells;
    auto &writable = const_cast<OneRow &>(row);
    for (int i = 0; i < row.numberOfColumns(); ++i)
        cells.append(OneRow::decodeCell(writable.getAllColForWrite()[i]));
    rows.append(cells);
    // Stored after the append, so a thread that loads 3 with acquire order knows the third row has
    // been taken.
    delivered.store(int(rows.size()), std::memory_order_release);
}

QStringList RunResult::logTexts(int level) const
{
    QStringList texts;
    for (const auto &entry : log)
        if (level == 0 || entry.level == level)
            texts.append(entry.text);
    return texts;
}

bool RunResult::logged(const QString &part) const
{
    for (const auto &entry : log)
        if (entry.text.contains(part))
            return true;
    return false;
}

TestAction::TestAction(const QString &table)
{
    globals.plainPasswords = true;
    reader = std::make_unique<SAPReader>(XMLNode(), &globals);
    reader->tableName = table;
    reader->password = QStringLiteral("demo");
    reader->sleepTime = 0;
}

RunResult run(TestAction &action, const std::function<void(ActionRunner &)> &during)
{
    // An empty function must stay empty: wrapped in the lambda below it would count as given, and
    // the helper thread would end the process by calling it.
    if (!during)
        return run(action, std::function<void(ActionRunner &, const RunProbe &)>());
    return run(action, [&during](ActionRunner &runner, const RunProbe &) { during(runner); });
}

bool RunProbe::logged(const QString &part) const
{
    for (const QString &text : log.texts())
        if (text.contains(part))
            return true;
    return false;
}

RunResult run(TestAction &action,
              const std::function<void(ActionRunner &, const RunProbe &)> &during)
{
    RecordingMainUI recorder;
    MainUI::setBackend(&recorder);
    CollectingSink sink;
    ActionRunner runner(action.reader.get(), &sink);
    RunResult result;
    QElapsedTimer clock;
    clock.start();
    std::thread helper;
    if (during)
        helper = std::thread([&] { during(runner, RunProbe{sink.delivered, recorder}); });
    result.outcome = runner.run();
    result.elapsedMs = clock.elapsed();
    // The helper holds references to runner, sink and recorder, so it has to end before they go; a
    // `during` that never returns hangs the run here.
    if (helper.joinable())
        helper.join();
    MainUI::setBackend(nullptr);
    // The sink learns the names from its first row, so a run without rows takes them from the
    // reader's output row.
    result.names =
        sink.rows.isEmpty() ? action.reader->getOutputRowForOutputPin(0)->colNames() : sink.names;
    result.rows = sink.rows;
    result.log = recorder.entries();
    result.errorFlag = action.reader->errorFlag;
    result.warningFlag = action.reader->warningFlag;
    result.runStateAfter = action.globals.runState;
    return result;
}

} // namespace extracttest
