// The pieces of orvanto-run --database that need no server: the table of types, the COPY lines
// of rows, the keys kept for a refused row's message, and the target's name.
#include "copyrowencoder.h"
#include "pgcolumns.h"
#include "pgtarget.h"
#include "recentkeys.h"

#include <onerow.h>

#include <QTest>

// Each test comes as a pair: the _data slot fills a table, and Qt Test runs the slot of the same
// name once for each of its rows. A QFETCH must name a column and its type just as addColumn
// declared them, so a column changes in both slots together.
class TestPgLoadUnits : public QObject
{
    Q_OBJECT

private slots:
    void typeTable_data();
    void typeTable();
    void copyLines_data();
    void copyLines();
    void keyOfRefusedLine();
    void targetNames_data();
    void targetNames();
    void ownershipComment();
};

void TestPgLoadUnits::typeTable_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<bool>("fromDictionary");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<int>("cells");
    // An enum class does not turn into an int by itself, so the values are cast once here, and
    // typeTable() casts the result of cellsOf() the same way before comparing.
    const int text = int(PgColumn::Cells::Text), value = int(PgColumn::Cells::Value),
              hex = int(PgColumn::Cells::Hex);
    QTest::newRow("CHAR") << "C" << 10 << 0 << true << "text" << text;
    QTest::newRow("NUMC keeps its zeros") << "N" << 8 << 0 << true << "text" << text;
    QTest::newRow("string") << "g" << 0 << 0 << true << "text" << text;
    QTest::newRow("date") << "D" << 8 << 0 << true << "date" << value;
    QTest::newRow("time") << "T" << 6 << 0 << true << "time" << value;
    QTest::newRow("packed") << "P" << 13 << 2 << true << "numeric(13,2)" << value;
    QTest::newRow("packed without decimals") << "P" << 7 << 0 << true << "numeric(7,0)" << value;
    // Without the dictionary the length and decimals do not reach the type: 16 and 0 give a plain
    // numeric here, while 7 and 0 from the dictionary give numeric(7,0) in the row above.
    QTest::newRow("packed, no dictionary") << "P" << 16 << 0 << false << "numeric" << value;
    QTest::newRow("INT4") << "I" << 10 << 0 << true << "integer" << value;
    // PostgreSQL has no one-byte integer, and the 16-bit smallint holds the whole range up to 255.
    QTest::newRow("INT1 up to 255") << "b" << 3 << 0 << true << "smallint" << value;
    QTest::newRow("INT2") << "s" << 5 << 0 << true << "smallint" << value;
    QTest::newRow("INT8") << "8" << 19 << 0 << true << "bigint" << value;
    QTest::newRow("float") << "F" << 16 << 16 << true << "double precision" << value;
    QTest::newRow("raw") << "X" << 16 << 0 << true << "bytea" << hex;
    QTest::newRow("unknown type") << "?" << 4 << 0 << true << "text" << text;
}

void TestPgLoadUnits::typeTable()
{
    QFETCH(QString, type);
    QFETCH(int, length);
    QFETCH(int, decimals);
    QFETCH(bool, fromDictionary);
    QFETCH(QString, expected);
    QFETCH(int, cells);
    OutputColumnInfo field;
    field.fieldName = QStringLiteral("F");
    field.type = type;
    field.length = length;
    field.decimals = decimals;
    field.fromDictionary = fromDictionary;
    QCOMPARE(postgresType(field), expected);
    QCOMPARE(int(cellsOf(field)), cells);
}

void TestPgLoadUnits::copyLines_data()
{
    QTest::addColumn<QStringList>("values");
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QByteArray>("key");
    // Columns: KEY (text, key), NOTE (text), AMOUNT (number), RAW (hex).
    QTest::newRow("plain") << QStringList{"0001", "note", "-1.50", "0A1B"}
                           << QByteArray("0001\tnote\t-1.50\t\\\\x0A1B\n") << QByteArray("0001");
    // Tab, line feed, carriage return and backslash inside a value become two characters each,
    // which leaves the real tab and line feed free to end cells and lines. The key is handed out
    // in the same escaped form, not as the raw value.
    QTest::newRow("what COPY escapes")
        << QStringList{"a\tb", "x\\y\nz\rw", "1", "00"}
        << QByteArray("a\\tb\tx\\\\y\\nz\\rw\t1\t\\\\x00\n") << QByteArray("a\\tb");
    // QString() is null, not merely empty. The key column is the exception: its null is written as
    // nothing at all, where the other three cells get \N.
    QTest::newRow("NULL everywhere: the key is an empty text")
        << QStringList{QString(), QString(), QString(), QString()}
        << QByteArray("\t\\N\t\\N\t\\N\n") << QByteArray();
    // The literals "" are empty but not null, and the kind of cell decides what they become. The
    // empty raw cell also goes without its \x prefix.
    QTest::newRow("an empty number is NULL, an empty text and raw are not")
        << QStringList{"k", "", "", ""} << QByteArray("k\t\t\\N\t\n") << QByteArray("k");
    // A surrogate without its partner has no UTF-8 form and comes out as '?'; the valid pair
    // becomes four bytes. The letter d is spelled \x64 because it is a hex digit: written plainly
    // after \xB3, it would be read as part of that escape.
    QTest::newRow("UTF-8, a pair, a lone surrogate")
        << QStringList{"Łódź", QStringLiteral("\U0001F600") + QChar(0xD800) + u'x', "2", "FF"}
        << QByteArray("\xC5\x81\xC3\xB3\x64\xC5\xBA\t\xF0\x9F\x98\x80?x\t2\t\\\\xFF\n")
        << QByteArray("\xC5\x81\xC3\xB3\x64\xC5\xBA");
}

void TestPgLoadUnits::copyLines()
{
    QFETCH(QStringList, values);
    QFETCH(QByteArray, line);
    QFETCH(QByteArray, key);
    // Columns 0 and 1 keep the default kind of cells, which the expected lines need to be text.
    QList<PgColumn> columns(4);
    columns[0].fieldName = QStringLiteral("KEY");
    columns[0].key = true;
    columns[2].cells = PgColumn::Cells::Value;
    // A hex cell is written with two backslashes before the x. COPY reads the pair as one, so the
    // bytea input sees \x0A1B.
    columns[3].cells = PgColumn::Cells::Hex;
    const CopyRowEncoder encoder(columns);
    OneRow row;
    row.setNumberOfColumns(4);
    row.setValues(values);
    // The text already in the buffer shows that append() adds to it and leaves earlier rows alone.
    QByteArray out("before;"), keyOut;
    encoder.append(row, out, keyOut);
    QCOMPARE(out, "before;" + line);
    QCOMPARE(keyOut, key);
}

// A refused line's key is known while the line lies within the window; older ones are gone.
void TestPgLoadUnits::keyOfRefusedLine()
{
    RecentKeys keys(1000);
    for (int line = 1; line <= 100; ++line)
        keys.add(quint64(line) * 100, QByteArray::number(line));
    QCOMPARE(keys.keyOfLine(100), std::optional<QByteArray>("100"));
    QCOMPARE(keys.keyOfLine(90), std::optional<QByteArray>("90"));
    QCOMPARE(keys.keyOfLine(89), std::nullopt);
    QCOMPARE(keys.keyOfLine(1), std::nullopt);
    // Numbers outside the lines added so far, above the last or below the first, give nullopt just
    // as forgotten lines do. Lines count from 1.
    QCOMPARE(keys.keyOfLine(101), std::nullopt);
    QCOMPARE(keys.keyOfLine(0), std::nullopt);

    QList<PgColumn> columns(2);
    columns[0].fieldName = QStringLiteral("MANDT");
    columns[0].key = true;
    columns[1].fieldName = QStringLiteral("KUNNR");
    columns[1].key = true;
    // The key's parts are split at the tab and paired with the key columns in their order. A tab
    // within a value would stand there as backslash and t, so it cannot be taken for the
    // separator.
    QCOMPARE(CopyRowEncoder(columns).describeKey("800\t0000001"),
             QStringLiteral("MANDT=\"800\", KUNNR=\"0000001\""));
}

void TestPgLoadUnits::targetNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("schema");
    QTest::addColumn<QString>("table");
    QTest::newRow("table") << "kna1"
                           << ""
                           << "kna1";
    QTest::newRow("schema.table") << "sales.Customers"
                                  << "sales"
                                  << "Customers";
    // Quotes and blanks are part of the name as typed; nothing is unquoted or folded to lower
    // case. Without a dot the schema stays empty.
    QTest::newRow("quote and space") << "it's a \"table\""
                                     << ""
                                     << "it's a \"table\"";
    // Only the first dot counts, so a table's name may hold dots but a schema's may not.
    QTest::newRow("the first dot divides") << "a.b.c"
                                           << "a"
                                           << "b.c";
}

void TestPgLoadUnits::targetNames()
{
    QFETCH(QString, name);
    QFETCH(QString, schema);
    QFETCH(QString, table);
    const PgTarget t = PgTarget::parse(name);
    QCOMPARE(t.schema, schema);
    QCOMPARE(t.table, table);
}

// The first line says orvanto-run made the table; the lines below it are the user's.
void TestPgLoadUnits::ownershipComment()
{
    const QString line = ownershipLine(QStringLiteral("KNA1"));
    QVERIFY(isOwnershipComment(line));
    QVERIFY(isOwnershipComment(line + QStringLiteral("\nours")));
    // The line counts only at the very start of the comment; further down it is the user's text.
    QVERIFY(!isOwnershipComment(QStringLiteral("customers\n") + line));
    QVERIFY(!isOwnershipComment(QString()));
    QCOMPARE(userComment(line), QString());
    // The first line goes together with its line break, and later breaks stay.
    QCOMPARE(userComment(line + QStringLiteral("\nours\nand more")),
             QStringLiteral("ours\nand more"));
}

// None of this needs a window, so a core application is enough. The moc file is included below
// because the class with Q_OBJECT is declared in this source file.
QTEST_GUILESS_MAIN(TestPgLoadUnits)
#include "tst_pgload_units.moc"
