// Handles and buffers: every call with a null, closed, destroyed or made-up handle answers
// RFC_INVALID_HANDLE; character buffers are padded and not terminated; values are cut.
#include "test_systems.h"

using namespace testsystems;

// Checks how the simulated RFC library treats handles and character buffers: which handles it
// refuses, how long a row handle stays usable, and how values are padded, cut and converted. Most
// tests start from readZnum, which logs on, reads table ZNUM and hands over the connection, the
// function and its DATA table; they then release the function before the connection.
// expectAllInvalid sends one bad handle through the API, and the tests feed it null, invented and
// released handles. All tests share the one system set up in initTestCase.
class TestSapSimHandles : public QObject
{
    Q_OBJECT

    std::optional<TestSystem> system_;
    const RfcApi &rfc = rfcApi();

    // Every entry point that takes a handle, called with `h` in each handle position.
    void expectAllInvalid(void *h)
    {
        // A failing QCOMPARE returns from this helper only; the test is marked as failed, but the
        // caller carries on with its next handle.
        RFC_ERROR_INFO e{};
        SAP_UC buffer[8];
        RFC_INT number = 0;
        unsigned count = 0;
        RFC_TABLE_HANDLE table = nullptr;
        // Functions, tables and rows are all passed as data containers, so this one cast serves
        // for each of them. Only connections and function descriptions need casts of their own.
        auto any = reinterpret_cast<DATA_CONTAINER_HANDLE>(h);
        // 13 is the numeric value of RFC_INVALID_HANDLE, whose name is checked through the error
        // key at the end.
        QCOMPARE(int(rfc.RfcCloseConnection(reinterpret_cast<RFC_CONNECTION_HANDLE>(h), &e)), 13);
        // Calls that return a handle have no return code: failure shows as null, and the reason
        // has to be read from the error record.
        QVERIFY(!rfc.RfcGetFunctionDesc(reinterpret_cast<RFC_CONNECTION_HANDLE>(h), u"X", &e));
        QCOMPARE(int(e.code), 13);
        QVERIFY(!rfc.RfcCreateFunction(reinterpret_cast<RFC_FUNCTION_DESC_HANDLE>(h), &e));
        QCOMPARE(int(e.code), 13);
        QCOMPARE(int(rfc.RfcDestroyFunction(any, &e)), 13);
        QCOMPARE(int(rfc.RfcInvoke(reinterpret_cast<RFC_CONNECTION_HANDLE>(h), any, &e)), 13);
        QCOMPARE(int(rfc.RfcSetChars(any, u"X", u"1", 1, &e)), 13);
        QCOMPARE(int(rfc.RfcSetCharsByIndex(any, 0, u"1", 1, &e)), 13);
        QCOMPARE(int(rfc.RfcGetChars(any, u"X", buffer, 8, &e)), 13);
        QCOMPARE(int(rfc.RfcGetCharsByIndex(any, 0, buffer, 8, &e)), 13);
        QCOMPARE(int(rfc.RfcSetInt(any, u"X", 1, &e)), 13);
        QCOMPARE(int(rfc.RfcGetInt(any, u"X", &number, &e)), 13);
        QCOMPARE(int(rfc.RfcGetTable(any, u"X", &table, &e)), 13);
        QCOMPARE(int(rfc.RfcGetRowCount(any, &count, &e)), 13);
        QVERIFY(!rfc.RfcAppendNewRow(any, &e));
        QCOMPARE(int(rfc.RfcMoveTo(any, 0, &e)), 13);
        QVERIFY(!rfc.RfcGetCurrentRow(any, &e));
        QCOMPARE(q(u8(e.key)), QString("RFC_INVALID_HANDLE"));
        // Without an error record too.
        QCOMPARE(int(rfc.RfcGetCharsByIndex(any, 0, buffer, 8, nullptr)), 13);
    }

    // Whoever receives a Block releases it: RfcDestroyFunction first, then RfcCloseConnection. The
    // data table belongs to the function and goes with it, so it is never released by itself.
    struct Block
    {
        RFC_CONNECTION_HANDLE connection;
        RFC_FUNCTION_HANDLE function;
        RFC_TABLE_HANDLE data;
    };

    // No step reports an error here. The Block starts zeroed and data is set only after a
    // successful call, so a null data tells the test that something went wrong on the way.
    Block readZnum()
    {
        Block b{};
        b.connection = openStandard(nullptr);
        b.function = rfc.RfcCreateFunction(
            rfc.RfcGetFunctionDesc(b.connection, u"BBP_RFC_READ_TABLE", nullptr), nullptr);
        rfc.RfcSetChars(b.function, u"QUERY_TABLE", u"ZNUM", 4, nullptr);
        if (rfc.RfcInvoke(b.connection, b.function, nullptr) == RFC_OK)
            rfc.RfcGetTable(b.function, u"DATA", &b.data, nullptr);
        return b;
    }

private slots:
    void initTestCase() { system_.emplace("handles", addStandardSystem); }

    void nullAndMadeUpHandles()
    {
        expectAllInvalid(nullptr);
        // Readable memory that was never handed out as a handle. Together with the next address,
        // which normally cannot be read at all, it requires the library to look handles up instead
        // of following them.
        long long local[64] = {};
        expectAllInvalid(local);
        expectAllInvalid(reinterpret_cast<void *>(std::uintptr_t(0x10)));
    }

    void releasedHandles()
    {
        Block b = readZnum();
        QVERIFY(b.data);
        rfc.RfcMoveTo(b.data, 3, nullptr);
        RFC_STRUCTURE_HANDLE line = rfc.RfcGetCurrentRow(b.data, nullptr);
        RFC_TABLE_HANDLE fields = nullptr;
        rfc.RfcGetTable(b.function, u"FIELDS", &fields, nullptr);
        // Taken without a RfcMoveTo: a table filled by the call already stands on a row.
        RFC_STRUCTURE_HANDLE fieldRow = rfc.RfcGetCurrentRow(fields, nullptr);
        QVERIFY(line && fieldRow);
        SAP_UC buffer[16];
        // Shows that the row handle works before the release. The line is longer than 16
        // characters, so the answer is a cut value and not an invalid handle.
        QCOMPARE(int(rfc.RfcGetCharsByIndex(line, 0, buffer, 16, nullptr)),
                 int(RFC_BUFFER_TOO_SMALL));
        // Destroying the function must invalidate its tables and their rows as well, which the
        // four checks after it cover. The connection is unaffected and can still be closed
        // normally.
        QCOMPARE(int(rfc.RfcDestroyFunction(b.function, nullptr)), 0);
        expectAllInvalid(b.function);
        expectAllInvalid(b.data);
        expectAllInvalid(line);
        expectAllInvalid(fieldRow);
        QCOMPARE(int(rfc.RfcCloseConnection(b.connection, nullptr)), 0);
        expectAllInvalid(b.connection);
    }

    // A new connection or function never takes the handle of one just closed or destroyed,
    // so a stale handle is not taken for the new object.
    void releasedHandlesStayUnknown()
    {
        // Memory allocators readily hand out a freed address again, so 50 rounds give reuse plenty
        // of chances to show. Each round compares its two new handles with all earlier ones, up to
        // 98 in the last.
        std::vector<void *> released;
        for (int i = 0; i < 50; ++i) {
            Block b = readZnum();
            QVERIFY(b.data);
            for (void *old : released)
                QVERIFY(old != b.connection && old != b.function);
            rfc.RfcDestroyFunction(b.function, nullptr);
            rfc.RfcCloseConnection(b.connection, nullptr);
            // The pointers are kept only as values to compare and to pass in as stale handles. At
            // the end all 100 must still be refused, not just the latest.
            released.push_back(b.connection);
            released.push_back(b.function);
        }
        for (void *old : released)
            expectAllInvalid(old);
    }

    void handleOfTheWrongKind()
    {
        Block b = readZnum();
        RFC_ERROR_INFO e{};
        // A function handle is no connection, a table is no function.
        QCOMPARE(
            int(rfc.RfcCloseConnection(reinterpret_cast<RFC_CONNECTION_HANDLE>(b.function), &e)),
            13);
        // Function and table handles share a type, so the compiler accepts this call and the
        // library itself has to tell them apart at run time.
        QCOMPARE(int(rfc.RfcDestroyFunction(b.data, &e)), 13);
        unsigned count = 0;
        QCOMPARE(int(rfc.RfcGetRowCount(b.function, &count, &e)), 13);
        // A pointer into the middle of a DATA line is no row.
        rfc.RfcMoveTo(b.data, 1, nullptr);
        // Through char16_t, line + 1 lies two bytes into the row, so only the exact handle may be
        // accepted, not any address within a row.
        auto *line = reinterpret_cast<char16_t *>(rfc.RfcGetCurrentRow(b.data, nullptr));
        SAP_UC buffer[4];
        QCOMPARE(int(rfc.RfcGetCharsByIndex(reinterpret_cast<DATA_CONTAINER_HANDLE>(line + 1), 0,
                                            buffer, 4, &e)),
                 13);
        rfc.RfcDestroyFunction(b.function, nullptr);
        rfc.RfcCloseConnection(b.connection, nullptr);
    }

    void rowsNumberedFromZero()
    {
        Block b = readZnum();
        RFC_ERROR_INFO e{};
        unsigned count = 0;
        QCOMPARE(int(rfc.RfcGetRowCount(b.data, &count, &e)), 0);
        // With ten rows the valid positions are 0 to 9; moving to 10 below must answer
        // RFC_TABLE_MOVE_EOF.
        QCOMPARE(count, 10u);
        SAP_UC buffer[3];
        QCOMPARE(int(rfc.RfcMoveTo(b.data, 0, &e)), 0);
        // Three characters hold just the start of the line, enough to tell the first row (007)
        // from the last (008).
        rfc.RfcGetCharsByIndex(rfc.RfcGetCurrentRow(b.data, &e), 0, buffer, 3, &e);
        QCOMPARE(std::u16string(buffer, 3), std::u16string(u"007"));
        QCOMPARE(int(rfc.RfcMoveTo(b.data, 9, &e)), 0);
        // A row handle keeps naming its row when the table moves on.
        RFC_STRUCTURE_HANDLE last = rfc.RfcGetCurrentRow(b.data, &e);
        // The table goes back to row 0 before last is read. Were the handle tied to the current
        // position, the next read would give 007 instead of 008.
        rfc.RfcMoveTo(b.data, 0, &e);
        rfc.RfcGetCharsByIndex(last, 0, buffer, 3, &e);
        QCOMPARE(std::u16string(buffer, 3), std::u16string(u"008"));
        QCOMPARE(int(rfc.RfcMoveTo(b.data, 10, &e)), int(RFC_TABLE_MOVE_EOF));
        rfc.RfcDestroyFunction(b.function, nullptr);
        rfc.RfcCloseConnection(b.connection, nullptr);
    }

    void charsArePaddedNotTerminated()
    {
        Block b = readZnum();
        RFC_ERROR_INFO e{};
        rfc.RfcMoveTo(b.data, 0, &e);
        RFC_STRUCTURE_HANDLE line = rfc.RfcGetCurrentRow(b.data, &e);
        // A buffer longer than the 512-character line: blanks to its end, nothing beyond.
        std::u16string buffer(9001, u'#');
        // The buffer has 9001 characters but the call is told 9000, so the last '#' serves as a
        // marker that must survive.
        QCOMPARE(int(rfc.RfcGetCharsByIndex(line, 0, buffer.data(), 9000, &e)), 0);
        QCOMPARE(buffer.substr(0, 8), std::u16string(u"007Seven"));
        // The search starts at 32, behind this row's values. The first character that is not blank
        // must be the marker at 9000, which proves that 32 to 8999 were all filled and no
        // terminator was written.
        QCOMPARE(buffer.find_first_not_of(u' ', 32), size_t(9000));
        QCOMPARE(buffer[9000], u'#');
        // A shorter one: truncated, RFC_BUFFER_TOO_SMALL.
        std::u16string small(6, u'#');
        QCOMPARE(int(rfc.RfcGetCharsByIndex(line, 0, small.data(), 5, &e)),
                 int(RFC_BUFFER_TOO_SMALL));
        // Five characters are copied and the sixth keeps its '#': a cut value gets no terminator
        // either.
        QCOMPARE(small, std::u16string(u"007Se#"));
        // By name, on a FIELDS row.
        RFC_TABLE_HANDLE fields = nullptr;
        rfc.RfcGetTable(b.function, u"FIELDS", &fields, &e);
        // Positions count from zero, so this is the second field of ZNUM, NAME.
        rfc.RfcMoveTo(fields, 1, &e);
        RFC_STRUCTURE_HANDLE row = rfc.RfcGetCurrentRow(fields, &e);
        std::u16string name(101, u'#');
        QCOMPARE(int(rfc.RfcGetChars(row, u"FIELDNAME", name.data(), 100, &e)), 0);
        // 4 letters and 96 blanks fill the 100 characters asked for; the marker follows untouched.
        QCOMPARE(name, std::u16string(u"NAME") + std::u16string(96, u' ') + u'#');
        RFC_INT length = 0;
        QCOMPARE(int(rfc.RfcGetInt(row, u"LENGTH", &length, &e)), 0);
        QCOMPARE(length, 10);
        // A wrong field name on a valid row is RFC_INVALID_PARAMETER, kept apart from the invalid
        // handle code.
        QCOMPARE(int(rfc.RfcGetChars(row, u"NOPE", name.data(), 100, &e)),
                 int(RFC_INVALID_PARAMETER));
        rfc.RfcDestroyFunction(b.function, nullptr);
        rfc.RfcCloseConnection(b.connection, nullptr);
    }

    void setCharsCutsLongValues()
    {
        RFC_CONNECTION_HANDLE c = openStandard(nullptr);
        RFC_ERROR_INFO e{};
        RFC_FUNCTION_HANDLE f =
            rfc.RfcCreateFunction(rfc.RfcGetFunctionDesc(c, u"EM_GET_NUMBER_OF_ENTRIES", &e), &e);
        RFC_TABLE_HANDLE tables = nullptr;
        rfc.RfcGetTable(f, u"IT_TABLES", &tables, &e);
        RFC_STRUCTURE_HANDLE row = rfc.RfcAppendNewRow(tables, &e);
        // ZNUM and 26 blanks make exactly 30 characters, the width of TABNAME, so TRAILING begins
        // at the first character that no longer fits.
        const std::u16string longName = u"ZNUM" + std::u16string(26, u' ') + u"TRAILING";
        // Cutting on write is silent and returns 0, whereas RfcGetChars reports
        // RFC_BUFFER_TOO_SMALL when it cuts.
        QCOMPARE(
            int(rfc.RfcSetChars(row, u"TABNAME", longName.data(), unsigned(longName.size()), &e)),
            0);
        std::u16string back(40, u'#');
        rfc.RfcGetChars(row, u"TABNAME", back.data(), 40, &e);
        // Had the field kept the whole value, TRAILING would show at 30 to 37. Blanks there prove
        // that it was cut.
        QCOMPARE(back, u"ZNUM" + std::u16string(36, u' '));
        // ... so the call counts ZNUM.
        QCOMPARE(int(rfc.RfcInvoke(c, f, &e)), 0);
        RFC_INT rows = 0;
        // The row appended before the call is still valid after it, and the result has been
        // written into that same row.
        rfc.RfcGetInt(row, u"TABROWS", &rows, &e);
        QCOMPARE(rows, 10);
        // Numbers: characters into an integer field, and a value that is none.
        QCOMPARE(int(rfc.RfcSetChars(row, u"TABROWS", u" 42", 3, &e)), 0);
        // The leading blank in " 42" is skipped, giving 42. "4x" starts with a digit but is
        // refused as a whole, with RFC_CONVERSION_FAILURE.
        rfc.RfcGetInt(row, u"TABROWS", &rows, &e);
        QCOMPARE(rows, 42);
        QCOMPARE(int(rfc.RfcSetChars(row, u"TABROWS", u"4x", 2, &e)), int(RFC_CONVERSION_FAILURE));
        rfc.RfcDestroyFunction(f, nullptr);
        rfc.RfcCloseConnection(c, nullptr);
    }

    void errorRecordIsClearedOnSuccess()
    {
        RFC_ERROR_INFO e{};
        // Fills the record with a real error first; otherwise the zeros checked below could simply
        // be left from its initialisation.
        QVERIFY(!rfc.RfcGetFunctionDesc(nullptr, u"X", &e));
        QCOMPARE(int(e.code), 13);
        // The same record goes into a call that succeeds, which must reset both code and key, so
        // callers can reuse one record without clearing it.
        RFC_CONNECTION_HANDLE c = openStandard(&e);
        QVERIFY(c);
        QCOMPARE(int(e.code), 0);
        QCOMPARE(e.key[0], u'\0');
        rfc.RfcCloseConnection(c, nullptr);
    }
};

QTEST_APPLESS_MAIN(TestSapSimHandles)
#include "tst_sapsim_handles.moc"
