/*
 * Builds a simulated SAP system with known customers and drives the plug-in's reader against it.
 * customerSystem() returns a callback that writes the tables, and a Session then sets up an action
 * whose describe, count and block calls start from its run plan. The log backend is shared by the
 * whole process, so two sessions must not overlap. kunnrs() reads the reader's last block, so a
 * readBlock() has to come before it.
 */
#include "saptestsystem.h"

#include "sap/saprfclibrary.h"

namespace saptest {

using sapsim::SystemWriter;
using sapsim::Value;

namespace {

void addCustomers(SystemWriter &w, const TestSystem::Build &extend)
{
    sapsim::fixture::addStandard(w);
    w.addFunction("Z_NO_TABLES", std::nullopt, std::nullopt);
    w.addUser("800", "nosy", "demo");
    w.addTable("ZCUST",
               {{"KUNNR", 'C', 10, 0, "Customer", true},
                {"NAME1", 'C', 35, 0, "Name"},
                {"LAND1", 'C', 3, 0, "Country"},
                {"UMSATZ", 'P', 9, 2, "Sales"}},
               "TRANSP", "Customers");
    // Customer 3, for example, gets KUNNR 0000000003, country DE and sales of 301.5.
    for (int i = 1; i <= customerCount; ++i)
        w.addRow("ZCUST",
                 {QStringLiteral("%1").arg(i, 10, 10, QLatin1Char('0')).toStdString(),
                  "Customer " + std::to_string(i), i % 3 == 0 ? "DE" : "FR", Value(i * 100.5)});
    // The callback is empty by default, and calling an empty std::function throws.
    if (extend)
        extend(w);
}

} // namespace

TestSystem::Build customerSystem(TestSystem::Build extend)
{
    return [extend = std::move(extend)](SystemWriter &w) { addCustomers(w, extend); };
}

Session::Session(const TestSystem &system) : system(system.path())
{
    MainUI::setBackend(&recorder);
    params.runState = GlobalParameters::Running;
    action = std::make_unique<SAPReader>(XMLNode(), &params);
    action->password = QStringLiteral("demo");
    action->tableName = QStringLiteral("ZCUST");
    action->sleepTime = 0;
    bindRfcLibrary();
}

Session::~Session()
{
    action->primaryReader.closeConnection();
    action.reset();
    // Comes last, while the recorder still exists: the backend would otherwise point to a
    // destroyed member.
    MainUI::setBackend(nullptr);
}

Result Session::describe(Fields fields)
{
    ReadRequest request = action->runPlan().tableRequest();
    if (fields == Fields::Requested)
        request.fieldNames = fieldNames;
    return told(reader().describeTable(request, action->fields));
}

std::optional<qint32> Session::countRows()
{
    qint32 rows = -1;
    const Result counted = reader().countRows(action->runPlan().tableRequest().table, rows);
    if (counted.goesOn())
        return rows;
    // A result may stop without carrying an error; then nothing is logged, but the count is still
    // missing.
    if (const SapError *error = counted.error())
        MainUI::addLog(1, error->text);
    return std::nullopt;
}

Result Session::readBlock()
{
    ReadRequest request = action->runPlan().tableRequest();
    request.rowSkip = rowSkip;
    request.rowCount = rowCount;
    request.fieldNames = fieldNames;
    return told(reader().readBlock(request));
}

QStringList kunnrs(SapConnection &reader)
{
    const SAPRfcLibrary &rfc = sapRfcLibrary();
    QStringList out;
    for (unsigned i = 0; i < reader.block().rows; ++i) {
        rfc.RfcMoveTo(reader.block().table, i, nullptr);
        RFC_STRUCTURE_HANDLE row = rfc.RfcGetCurrentRow(reader.block().table, nullptr);
        rfc.RfcGetCharsByIndex(row, 0, reader.lineBuffer(), SapConnection::lineBufferLength,
                               nullptr);
        // Takes the start of the line, so KUNNR must be the first field requested.
        out.append(QString::fromUtf16(reader.lineBuffer(), 10));
    }
    return out;
}

} // namespace saptest
