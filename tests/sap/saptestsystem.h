// A small simulated SAP system and an action set up to talk to it, for the RFC access tests.
#pragma once

#include "engine/readrequests.h"
#include "engine/runplan.h"
#include "engine/told.h"
#include "plugin/sapreader.h"

#include <globalparameters.h>
#include <mainui.h>
#include <sapsim_fixture.h>
#include <testsystem.h>

#include <QStringList>

#include <memory>
#include <optional>
#include <string>

namespace saptest {

// ZCUST: 40 customers, KUNNR 0000000001 ... 0000000040, NAME1 "Customer n", every third one
// in LAND1 'DE', the others in 'FR'.
constexpr int customerCount = 40;

using sapsim::fixture::TestSystem;

// The demo logon and readers, a function without any table (Z_NO_TABLES), ZCUST, and a user
// "nosy" without authorisations; then what `extend` adds.
TestSystem::Build customerSystem(TestSystem::Build extend = {});

// Everything one test needs: the system in SAPSIM_SYSTEM, a log that records, and an action
// with the demo logon whose run is going (runState 2).
class Session
{
public:
    explicit Session(const TestSystem &system);
    ~Session();

    QStringList log(int level = 0) const { return recorder.texts(level); }
    QList<RecordingMainUI::Entry> entries() const { return recorder.entries(); }
    void clearLog() { recorder.clear(); }
    int runState() const { return params.runState.load(); }

    GlobalParameters params;
    std::unique_ptr<SAPReader> action;
    SapConnection &reader() { return action->primaryReader; }

    // The conversations as the panel and the run hold them with the action's settings: a
    // describe that sends fieldNames (the run) or none (the panel), the count of the table's
    // rows, and a block of the window below over fieldNames.
    enum class Fields
    {
        None,
        Requested
    };
    // Each result is told to the action, as the run tells it; the count's error is logged as
    // the panel logs it.
    Result describe(Fields fields);
    std::optional<qint32> countRows();
    Result readBlock();
    Result told(Result result) { return ::told(*action, std::move(result)); }

    QStringList fieldNames;
    quint32 rowSkip = 0;
    quint32 rowCount = 200000;

private:
    sapsim::fixture::UseSystem system;
    RecordingMainUI recorder;
};

// KUNNR of the DATA lines of the last block of `reader`: the first ten characters of each.
QStringList kunnrs(SapConnection &reader);

} // namespace saptest
