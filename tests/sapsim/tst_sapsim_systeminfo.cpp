// RFC_SYSTEM_INFO and its export structure RFCSI_EXPORT, read through RfcGetStructure and the
// getters of a structure's fields: the system, and the offset of its clock from UTC.
#include "test_systems.h"

#include <dlfcn.h>

#include <map>

using namespace testsystems;

namespace {

// The entry points beyond the plug-in's table, from the library the fixture loaded.
template <class Fn> Fn entryPoint(const char *name)
{
    // Called for its effect: RTLD_NOLOAD below never loads anything, it only finds a library that
    // is already in the process, so the fixture has to have loaded it first.
    rfcApi();
    void *library = dlopen(rfcLibraryPath().c_str(), RTLD_NOW | RTLD_NOLOAD);
    auto fn = library ? reinterpret_cast<Fn>(dlsym(library, name)) : nullptr;
    // Gives back only the reference this dlopen took. The symbol stays usable because the fixture
    // still holds the library.
    if (library)
        dlclose(library);
    return fn;
}

// Looked up on the first call and kept from then on, a null result included; initTestCase checks
// for null before another slot calls through the pointer.
RfcGetStructureFn getStructure()
{
    static const RfcGetStructureFn fn = entryPoint<RfcGetStructureFn>("RfcGetStructure");
    return fn;
}

RfcGetStringFn getString()
{
    static const RfcGetStringFn fn = entryPoint<RfcGetStringFn>("RfcGetString");
    return fn;
}

RfcGetStringByIndexFn getStringByIndex()
{
    static const RfcGetStringByIndexFn fn =
        entryPoint<RfcGetStringByIndexFn>("RfcGetStringByIndex");
    return fn;
}

// What one call gave. When opening, the function description or the invoke fails, rc, key and
// message say why and fields stays empty, so a test compares rc before it uses fields.at(), which
// throws for a missing name.
struct SystemInfo
{
    RFC_RC rc = RFC_OK;
    std::string key;
    std::string message;
    std::map<std::string, std::string> fields; // by RfcGetChars, at their full width
};

// Each name serves twice: converted to UTF-16 to ask for the field, and as it stands as the key in
// SystemInfo::fields.
const char *const kFields[] = {"RFCSYSID", "RFCDATABS", "RFCHOST", "RFCDBSYS",   "RFCTZONE",
                               "RFCDAYST", "RFCIPADDR", "RFCDEST", "RFCCHARTYP", "RFCSAPRL"};

// Opens a connection of its own, invokes RFC_SYSTEM_INFO and copies the fields into strings, so
// that the result outlives all the handles. An error at any of the three stages comes back in the
// same form, and a test need not know which stage refused.
SystemInfo callSystemInfo()
{
    const RfcApi &rfc = rfcApi();
    SystemInfo info;
    RFC_ERROR_INFO error{};
    RFC_CONNECTION_HANDLE c = openStandard(&error);
    if (!c)
        return {error.code, u8(error.key), u8(error.message), {}};
    RFC_FUNCTION_DESC_HANDLE desc = rfc.RfcGetFunctionDesc(c, u"RFC_SYSTEM_INFO", &error);
    if (!desc) {
        rfc.RfcCloseConnection(c, nullptr);
        return {error.code, u8(error.key), u8(error.message), {}};
    }
    RFC_FUNCTION_HANDLE f = rfc.RfcCreateFunction(desc, &error);
    info.rc = rfc.RfcInvoke(c, f, &error);
    info.key = u8(error.key);
    info.message = u8(error.message);
    RFC_STRUCTURE_HANDLE s = nullptr;
    // The structure is asked for only after a successful invoke, since the values of the export
    // are there only then.
    if (info.rc == RFC_OK && getStructure()(f, u"RFCSI_EXPORT", &s, &error) == RFC_OK) {
        for (const char *name : kFields) {
            SAP_UC buffer[64];
            // A named string, because c_str() has to stay valid during the call.
            const std::u16string field = u16(name);
            if (rfc.RfcGetChars(s, field.c_str(), buffer, 64, &error) != RFC_OK)
                continue;
            // All 64 characters are taken, with no search for a terminator, as the value is filled
            // up with blanks. The next line cuts them: for "DEM" the last non-blank is at 2 and
            // substr(0, 3) remains. For a field of blanks find_last_not_of gives npos, npos + 1
            // wraps to 0 and the value is empty.
            std::u16string value(buffer, 64);
            info.fields[name] = u8(value.substr(0, value.find_last_not_of(u' ') + 1));
        }
        // Replaces the trimmed entry from the loop. The sixth character is the place of the sign,
        // so a blank there is part of what the test compares: "32400 " against "18000-".
        SAP_UC zone[7];
        rfc.RfcGetChars(s, u"RFCTZONE", zone, 6, &error);
        info.fields["RFCTZONE"] = u8(std::u16string(zone, 6)); // with its blanks
    }
    // The structure belongs to the function and its handle ends here; every value has been copied
    // by now.
    rfc.RfcDestroyFunction(f, nullptr);
    if (info.rc == RFC_OK)
        rfc.RfcCloseConnection(c, nullptr);
    return info;
}

} // namespace

// Each slot builds its own system before it opens a connection. The slots with settings go through
// callSystemInfo, the two on handles and strings call the library directly.
class TestSapSimSystemInfo : public QObject
{
    Q_OBJECT

    static TestSystem::Build zone(const QString &minutes, const QString &daylight)
    {
        // Captures by value, because the lambda is returned and runs after the parameters are
        // gone. A null string leaves the setting out of the system, while an empty one is written
        // as an empty value; both cases occur in the rows below.
        return [=](SystemWriter &w) {
            addStandard(w);
            if (!minutes.isNull())
                w.setSystem("timezone_offset_minutes", minutes.toStdString());
            if (!daylight.isNull())
                w.setSystem("daylight_saving", daylight.toStdString());
        };
    }

private slots:
    // Qt Test runs this before the other slots and skips them when it fails, so a library without
    // one of these entry points gives a clear failure and not a call through null.
    void initTestCase()
    {
        QVERIFY(getStructure());
        QVERIFY(getString());
        QVERIFY(getStringByIndex());
    }

    // RFCTZONE is the offset in seconds without daylight saving, moved into six characters as
    // ABAP moves an integer (the sign last); RFCDAYST adds an hour when it is 'X'.
    void timeZone_data()
    {
        QTest::addColumn<QString>("minutes"); // null: not set
        QTest::addColumn<QString>("daylight");
        QTest::addColumn<QString>("zone");
        QTest::addColumn<QString>("dayst");
        QTest::newRow("default") << QString() << QString() << "    0 "
                                 << "";
        // 540 * 60 = 32400: five digits and a blank in the place of the sign.
        QTest::newRow("nine hours east") << "540" << QString() << "32400 "
                                         << "";
        // -300 * 60 = -18000, with the minus moved behind the digits. Daylight saving is empty
        // here, not null: the setting is present and means the same as none.
        QTest::newRow("five hours west") << "-300"
                                         << ""
                                         << "18000-"
                                         << "";
        // The setting holds the whole offset: 120 * 60 = 7200, less the 3600 of daylight saving,
        // leaves 3600.
        QTest::newRow("two hours, one of them daylight saving") << "120"
                                                                << "X"
                                                                << " 3600 "
                                                                << "X";
        // The hour is taken off even where the offset is 0: 0 - 3600 = -3600.
        QTest::newRow("UTC in daylight saving") << "0"
                                                << "X"
                                                << " 3600-"
                                                << "X";
        QTest::newRow("half an hour") << "330" << QString() << "19800 "
                                      << "";
    }

    // The setting decides RFCTZONE and RFCDAYST; the values after them are the same for every row.
    void timeZone()
    {
        QFETCH(QString, minutes);
        QFETCH(QString, daylight);
        QFETCH(QString, zone);
        QFETCH(QString, dayst);
        // Qualified because the local QString zone hides the function of that name.
        const TestSystem system("systeminfo", TestSapSimSystemInfo::zone(minutes, daylight));
        const SystemInfo info = callSystemInfo();
        QCOMPARE(int(info.rc), int(RFC_OK));
        QCOMPARE(q(info.fields.at("RFCTZONE")), zone);
        QCOMPARE(q(info.fields.at("RFCDAYST")), dayst);
        QCOMPARE(q(info.fields.at("RFCSYSID")), QString("DEM"));
        QCOMPARE(q(info.fields.at("RFCDATABS")), QString("DEM"));
        QCOMPARE(q(info.fields.at("RFCHOST")), QString("sapsim"));
        QCOMPARE(q(info.fields.at("RFCIPADDR")), QString("127.0.0.1"));
        QCOMPARE(q(info.fields.at("RFCDEST")), QString("sapsim_DEM_50"));
        QCOMPARE(q(info.fields.at("RFCCHARTYP")), QString("4103"));
    }

    // The system is written with the bad value without complaint; the error reaches the client
    // through callSystemInfo. The message repeats the value and names the setting.
    void invalidTimeZone_data()
    {
        QTest::addColumn<QString>("minutes");
        QTest::addColumn<QString>("daylight");
        QTest::addColumn<QString>("message");
        // Digits followed by other text are refused, not read as 9.
        QTest::newRow("hours") << "9h" << QString()
                               << "sim_system 'timezone_offset_minutes' is '9h': whole minutes "
                                  "from -1439 to 1439 are expected";
        // The first value past the upper limit of 1439.
        QTest::newRow("a day") << "1440" << QString()
                               << "sim_system 'timezone_offset_minutes' is '1440': whole minutes "
                                  "from -1439 to 1439 are expected";
        // The offset is valid here, so the message can only be about the second setting.
        QTest::newRow("daylight saving, yes")
            << "60"
            << "yes"
            << "sim_system 'daylight_saving' is 'yes': 'X' or '' is expected";
    }

    void invalidTimeZone()
    {
        QFETCH(QString, minutes);
        QFETCH(QString, daylight);
        QFETCH(QString, message);
        const TestSystem system("systeminfo", zone(minutes, daylight));
        const SystemInfo info = callSystemInfo();
        QCOMPARE(int(info.rc), int(RFC_ABAP_RUNTIME_FAILURE));
        QCOMPARE(q(info.key), QString("SAPSIM_INVALID_SETTING"));
        QCOMPARE(q(info.message), message);
    }

    // A system without the function in sim_functions (a file made before it) has none.
    void systemWithoutTheFunction()
    {
        const TestSystem system("systeminfo", [](SystemWriter &w) {
            addStandardLogon(w);
            w.addReader("BBP_RFC_READ_TABLE", 512);
        });
        const SystemInfo info = callSystemInfo();
        QCOMPARE(int(info.rc), int(RFC_ABAP_EXCEPTION));
        QCOMPARE(q(info.key), QString("FU_NOT_FOUND"));
    }

    // RfcGetStructure answers as RfcGetTable does; the structure goes with its function.
    void structureHandles()
    {
        const TestSystem system("systeminfo", addStandard);
        const RfcApi &rfc = rfcApi();
        RFC_ERROR_INFO error{};
        RFC_CONNECTION_HANDLE c = openStandard(&error);
        QVERIFY(c);
        // Neither function is invoked in this slot: a structure can be had from a function that
        // was only created.
        RFC_FUNCTION_HANDLE info =
            rfc.RfcCreateFunction(rfc.RfcGetFunctionDesc(c, u"RFC_SYSTEM_INFO", &error), &error);
        RFC_FUNCTION_HANDLE reader =
            rfc.RfcCreateFunction(rfc.RfcGetFunctionDesc(c, u"BBP_RFC_READ_TABLE", &error), &error);
        QVERIFY(info && reader);
        RFC_STRUCTURE_HANDLE s = nullptr;
        QCOMPARE(int(getStructure()(info, u"RFCSI_EXPORT", &s, &error)), int(RFC_OK));
        QVERIFY(s);

        // Starts as a copy of a valid handle, so that the check for null below shows that a failed
        // call clears the output and does not just leave it alone.
        RFC_STRUCTURE_HANDLE none = s;
        QCOMPARE(int(getStructure()(info, u"NO_SUCH", &none, &error)), int(RFC_INVALID_PARAMETER));
        QVERIFY(!none);
        QCOMPARE(q(u8(error.message)), QString("field 'NO_SUCH' not found"));
        // The name is looked up in the function's own parameters: the reader has no RFCSI_EXPORT,
        // although the other function on the same connection has.
        QCOMPARE(int(getStructure()(reader, u"RFCSI_EXPORT", &none, &error)),
                 int(RFC_INVALID_PARAMETER));
        QCOMPARE(int(getStructure()(info, u"RFCSI_EXPORT", nullptr, &error)),
                 int(RFC_INVALID_PARAMETER));
        // A null container is a bad handle, where an unknown name or a null output is a bad
        // parameter.
        QCOMPARE(int(getStructure()(nullptr, u"RFCSI_EXPORT", &none, &error)),
                 int(RFC_INVALID_HANDLE));
        // A structure has no structure fields.
        QCOMPARE(int(getStructure()(s, u"RFCSYSID", &none, &error)), int(RFC_INVALID_PARAMETER));

        // Destroyed while s is still held, to show that s is then refused as a handle.
        rfc.RfcDestroyFunction(info, nullptr);
        SAP_UC buffer[8];
        QCOMPARE(int(rfc.RfcGetChars(s, u"RFCSYSID", buffer, 8, &error)), int(RFC_INVALID_HANDLE));
        rfc.RfcDestroyFunction(reader, nullptr);
        rfc.RfcCloseConnection(c, nullptr);
    }

    // RfcGetString: the value terminated, its length given even when the buffer is too small.
    void getStringOfAField()
    {
        const TestSystem system("systeminfo", addStandard);
        const RfcApi &rfc = rfcApi();
        RFC_ERROR_INFO error{};
        RFC_CONNECTION_HANDLE c = openStandard(&error);
        RFC_FUNCTION_HANDLE f =
            rfc.RfcCreateFunction(rfc.RfcGetFunctionDesc(c, u"RFC_SYSTEM_INFO", &error), &error);
        QCOMPARE(int(rfc.RfcInvoke(c, f, &error)), int(RFC_OK));
        RFC_STRUCTURE_HANDLE s = nullptr;
        QCOMPARE(int(getStructure()(f, u"RFCSI_EXPORT", &s, &error)), int(RFC_OK));

        // Room for the eight characters of the field and the terminator. The blanks behind DEM are
        // kept, so the length is 8 and not 3.
        SAP_UC buffer[16];
        unsigned length = 0;
        QCOMPARE(int(getString()(s, u"RFCSYSID", buffer, 16, &length, &error)), int(RFC_OK));
        QCOMPARE(length, 8u);
        QCOMPARE(q(u8(buffer)), QString("DEM     "));
        // Four characters hold three of the value and the terminator. The call fails, yet the
        // buffer has the cut value and length tells the caller what size to ask for.
        QCOMPARE(int(getString()(s, u"RFCSYSID", buffer, 4, &length, &error)),
                 int(RFC_BUFFER_TOO_SMALL));
        QCOMPARE(length, 8u);
        QCOMPARE(q(u8(buffer)), QString("DEM"));
        // RFCSYSID is the seventh field of RFCSI.
        QCOMPARE(int(getStringByIndex()(s, 6, buffer, 16, &length, &error)), int(RFC_OK));
        QCOMPARE(q(u8(buffer)), QString("DEM     "));
        // An index past the last field gets the same answer as an unknown name.
        QCOMPARE(int(getStringByIndex()(s, 99, buffer, 16, &length, &error)),
                 int(RFC_INVALID_PARAMETER));
        QCOMPARE(int(getString()(s, u"NO_SUCH", buffer, 16, &length, &error)),
                 int(RFC_INVALID_PARAMETER));
        rfc.RfcDestroyFunction(f, nullptr);
        rfc.RfcCloseConnection(c, nullptr);
    }
};

// Runs the slots without a QCoreApplication; the moc output is included below because the class is
// defined in this source file.
QTEST_APPLESS_MAIN(TestSapSimSystemInfo)
#include "tst_sapsim_systeminfo.moc"
