// The window of a run that reads changed rows only and the condition that reads it, from the
// clock, the server's offset, the overlap and the previous mark.
#include "engine/deltacondition.h"
#include "sap/filteroptionrows.h"
#include "sap/systeminfo.h"

#include <QJsonDocument>
#include <QTest>

namespace {

// The zone is set after parsing, since the text has none: the clock reading stays as written and
// counts as UTC.
QDateTime utc(const char *text)
{
    QDateTime t = QDateTime::fromString(QString::fromLatin1(text), Qt::ISODate);
    t.setTimeSpec(Qt::UTC);
    return t;
}

// Builds a previous mark from the two entries a window starts from. The texts go in unchecked, so
// a test can hand over damaged ones too.
QJsonObject mark(const char *hiLocal, const char *hiUtc)
{
    QJsonObject m;
    m.insert(QLatin1String("hiLocal"), QString::fromLatin1(hiLocal));
    m.insert(QLatin1String("hiUtc"), QString::fromLatin1(hiUtc));
    return m;
}

SAPField field(const char *name, const char *type, int length)
{
    SAPField f;
    f.fieldName = QString::fromLatin1(name);
    f.type = QString::fromLatin1(type);
    f.length = length;
    return f;
}

// A table with a watermark of every kind and fields of the wrong kinds.
QVector<SAPField> table()
{
    // WIDESTAMP and WIDEAMOUNT share their type and described length, so only the dictionary's
    // digits, given in conditionFor, tell the timestamp from the amount.
    return {field("MANDT", "C", 3),      field("ERDAT", "D", 8),      field("AEDAT", "D", 8),
            field("CPUDT", "D", 8),      field("CPUTM", "T", 6),      field("TIMESTAMP", "P", 15),
            field("STAMPTEXT", "N", 15), field("AMOUNT", "P", 13),    field("NAME", "C", 15),
            field("/BIC/ZDAT", "D", 8),  field("WIDESTAMP", "P", 19), field("WIDEAMOUNT", "P", 19)};
}

// Takes the whole path from the user's text to the condition: parse the names, check them against
// the table, work out the window, write the condition. The first step that fails ends it with a
// null string and leaves its reason in error.
QString conditionFor(const QString &deltaFields, const DeltaClock &clock,
                     const QJsonObject &previous, QString &error)
{
    QList<Watermark> marks = parseDeltaFields(deltaFields, error);
    if (marks.isEmpty())
        return QString();
    // The dictionary's digits, where a reader describes packed fields by their output length.
    const QHash<QString, int> digits{{QStringLiteral("WIDESTAMP"), 15},
                                     {QStringLiteral("WIDEAMOUNT"), 17},
                                     {QStringLiteral("AMOUNT"), 13}};
    error = checkWatermarks(marks, table(), QStringLiteral("ZTAB"), digits);
    if (!error.isNull())
        return QString();
    DeltaClock zoned = clock;
    // Must follow the check: parsing sees names only, and whether one is a date in the server's
    // time or a UTC timestamp shows from the table's types. With timestamps alone the window needs
    // neither the zone nor the mark's hiLocal.
    zoned.serverZone = anyLocalWatermark(marks);
    const std::optional<DeltaWindow> window = deltaWindow(zoned, previous, error);
    return window ? windowCondition(marks, *window) : QString();
}

} // namespace

// The tests call the window functions directly, without a reader or a simulated system, so each
// expected text can be worked out by hand from the clock, the offset, the overlap and the mark.
class TestDeltaWindow : public QObject
{
    Q_OBJECT

private slots:
    void condition_data();
    void condition();
    void packedFieldsNeedTheDictionary();
    void refused_data();
    void refused();
    void markMovesLo();
    void cutIntoOptionRows();
    void serverOffset_data();
    void serverOffset();
};

// In the rows with an overlap, hi lies a quarter of it behind the clock: 15 minutes for 60, 30 for
// 120, 2 for 8 and 1 for 4. lo is the previous hi less the whole overlap, and is absent on a first
// run.
void TestDeltaWindow::condition_data()
{
    QTest::addColumn<QString>("deltaFields");
    QTest::addColumn<QDateTime>("utcNow");
    QTest::addColumn<int>("offsetSeconds");
    QTest::addColumn<int>("overlap");
    QTest::addColumn<QJsonObject>("previous");
    QTest::addColumn<QString>("condition");

    const QDateTime now = utc("2026-12-26T03:10:30");
    // hi = 03:10:30 + 9 h - 15 min; lo = the previous hi (10:55:30 local) - 60 min.
    QTest::newRow("date and time, server 9 h ahead")
        << "CPUDT CPUTM" << now << 9 * 3600 << 60 << mark("20261226105530", "20261226015530")
        << "( CPUDT > '20261226' OR ( CPUDT = '20261226' AND CPUTM >= '095530' ) ) AND "
           "( CPUDT < '20261226' OR ( CPUDT = '20261226' AND CPUTM <= '115530' ) )";
    // 15:30 UTC is 00:30 on the 27th for the server; less 30 minutes, hi is exactly midnight, so
    // the upper half names the new day with the time 000000. lo is 23:30 less 120 minutes, 21:30
    // on the 26th. Lower case and extra blanks in the names make no difference.
    QTest::newRow("date and time across the server's midnight")
        << "cpudt  cputm" << utc("2026-12-26T15:30:00") << 9 * 3600 << 120
        << mark("20261226233000", "20261226143000")
        << "( CPUDT > '20261226' OR ( CPUDT = '20261226' AND CPUTM >= '213000' ) ) AND "
           "( CPUDT < '20261227' OR ( CPUDT = '20261227' AND CPUTM <= '000000' ) )";
    // 03:10:30 less 5 hours is 22:10:30 on the 25th, and less 2 minutes 22:08:30. Without a
    // previous mark only the upper half is written.
    QTest::newRow("date and time, first run")
        << "CPUDT CPUTM" << now << -5 * 3600 << 8 << QJsonObject()
        << "( CPUDT < '20261225' OR ( CPUDT = '20261225' "
           "AND CPUTM <= '220830' ) )";
    // The last day read comes again, even without an overlap.
    QTest::newRow("date only reads its last day again")
        << "AEDAT" << now << 0 << 0 << mark("20261225235900", "20261225235900")
        << "AEDAT >= '20261225' AND AEDAT <= '20261226'";
    // The server's clock shows 05:00 on the 27th, so hi is 04:45 and lo, 04:30 less an hour, is
    // 03:30. Both fall on the 27th, which leaves a window of that single day.
    QTest::newRow("date only, server 9 h ahead is a day later")
        << "AEDAT" << utc("2026-12-26T20:00:00") << 9 * 3600 << 60
        << mark("20261227043000", "20261226193000")
        << "AEDAT >= '20261227' AND AEDAT <= '20261227'";
    QTest::newRow("namespaced date field")
        << "/bic/zdat" << now << 0 << 60 << QJsonObject() << "/BIC/ZDAT <= '20261226'";
    // UTC: the server's offset does not move it.
    QTest::newRow("packed timestamp, server 5 h behind")
        << "TIMESTAMP" << now << -5 * 3600 << 60 << mark("20261225215530", "20261226025530")
        << "TIMESTAMP >= 20261226015530 AND TIMESTAMP <= 20261226025530";
    // Accepted by its 15 dictionary digits. A packed field is compared with a bare number, without
    // quotes.
    QTest::newRow("packed timestamp described wider")
        << "WIDESTAMP" << now << 0 << 60 << QJsonObject() << "WIDESTAMP <= 20261226025530";
    // Numeric text takes a quoted literal. It is in UTC as well: 03:10:30 less 1 minute, with the
    // offset of 3600 seconds not added.
    QTest::newRow("numeric text timestamp")
        << "STAMPTEXT" << now << 3600 << 4 << QJsonObject() << "STAMPTEXT <= '20261226030930'";
    // Rows never changed have a blank AEDAT: their ERDAT takes them.
    QTest::newRow("created or changed")
        << "ERDAT;AEDAT" << now << 9 * 3600 << 60 << mark("20261226105530", "20261226015530")
        << "( ERDAT >= '20261226' AND ERDAT <= '20261226' ) OR "
           "( AEDAT >= '20261226' AND AEDAT <= '20261226' )";
    // Blanks around the names are dropped, and each part keeps its parentheses although it has an
    // upper end only.
    QTest::newRow("created or changed, first run")
        << " ERDAT ; AEDAT " << now << 0 << 60 << QJsonObject()
        << "( ERDAT <= '20261226' ) OR ( AEDAT <= '20261226' )";
    // One window serves both parts: the date takes the day of the server's 09:55:30 to 11:55:30,
    // the timestamp the same moments in UTC, 00:55:30 to 02:55:30.
    QTest::newRow("a date and a timestamp")
        << "AEDAT;TIMESTAMP" << now << 9 * 3600 << 60 << mark("20261226105530", "20261226015530")
        << "( AEDAT >= '20261226' AND AEDAT <= '20261226' ) OR "
           "( TIMESTAMP >= 20261226005530 AND TIMESTAMP <= 20261226025530 )";
}

// packedNeedsDigits tells whether the dictionary has to be asked. A packed field described with 19
// characters may have fewer digits, so it does; one described with 15 needs no such question, nor
// do a date and a time.
void TestDeltaWindow::packedFieldsNeedTheDictionary()
{
    QString error;
    const QList<Watermark> stamp = parseDeltaFields(QStringLiteral("ERDAT;WIDESTAMP"), error);
    QVERIFY(packedNeedsDigits(stamp, table()));
    QVERIFY(!packedNeedsDigits(parseDeltaFields(QStringLiteral("TIMESTAMP;CPUDT CPUTM"), error),
                               table()));
    // Without the dictionary the described length decides.
    QList<Watermark> marks = stamp;
    // The same field passes in conditionFor, where its 15 digits are handed over; here the 19
    // characters are all there is to judge by.
    QCOMPARE(checkWatermarks(marks, table(), QStringLiteral("ZTAB")),
             QStringLiteral("deltaFields names WIDESTAMP (type P, 19 characters), which is "
                            "neither a date nor a 15-digit timestamp; a time goes after its "
                            "date, as in 'CPUDT CPUTM'"));
}

void TestDeltaWindow::condition()
{
    QFETCH(QString, deltaFields);
    QFETCH(QDateTime, utcNow);
    QFETCH(int, offsetSeconds);
    QFETCH(int, overlap);
    QFETCH(QJsonObject, previous);
    QFETCH(QString, condition);
    QString error;
    QCOMPARE(conditionFor(deltaFields, DeltaClock{utcNow, offsetSeconds, overlap}, previous, error),
             condition);
    QVERIFY2(error.isNull(), qPrintable(error));
}

void TestDeltaWindow::refused_data()
{
    QTest::addColumn<QString>("deltaFields");
    QTest::addColumn<QJsonObject>("previous");
    QTest::addColumn<QString>("error");

    // Rows with this empty mark fail on their fields, before a window is worked out.
    const QJsonObject none;
    QTest::newRow("three names") << "CPUDT CPUTM AEDAT" << none
                                 << "deltaFields 'CPUDT CPUTM AEDAT' is not a date field, a "
                                    "date and a time field, or a timestamp field, each joined "
                                    "by ';'";
    // The trailing ';' leaves an empty part, which is refused rather than skipped.
    QTest::newRow("empty part") << "AEDAT;" << none
                                << "deltaFields 'AEDAT;' is not a date field, a date and a time "
                                   "field, or a timestamp field, each joined by ';'";
    // No blank splits it, so the whole text counts as one name. The check matters because names
    // become part of the condition's text.
    QTest::newRow("not a name") << "AEDAT='1'" << none
                                << "deltaFields 'AEDAT='1'' names 'AEDAT='1'', which is not a "
                                   "field name";
    QTest::newRow("no such field")
        << "ERDAT;LAEDA" << none << "deltaFields names LAEDA, which table ZTAB does not have";
    QTest::newRow("a text") << "NAME" << none
                            << "deltaFields names NAME (type C, 15 characters), which is "
                               "neither a date nor a 15-digit timestamp; a time goes after its "
                               "date, as in 'CPUDT CPUTM'";
    QTest::newRow("a time alone") << "CPUTM" << none
                                  << "deltaFields names CPUTM (type T, 6 characters), which is "
                                     "neither a date nor a 15-digit timestamp; a time goes "
                                     "after its date, as in 'CPUDT CPUTM'";
    QTest::newRow("a number of 13 digits")
        << "AMOUNT" << none
        << "deltaFields names AMOUNT (type P, 13 characters), which is neither a date nor a "
           "15-digit timestamp; a time goes after its date, as in 'CPUDT CPUTM'";
    // The 17 digits decide, while the message still gives the described 19 characters.
    QTest::newRow("a wide number of 17 digits")
        << "WIDEAMOUNT" << none
        << "deltaFields names WIDEAMOUNT (type P, 19 characters), which is neither a date nor a "
           "15-digit timestamp; a time goes after its date, as in 'CPUDT CPUTM'";
    QTest::newRow("time and date swapped")
        << "CPUTM CPUDT" << none
        << "deltaFields pairs CPUTM and CPUDT as a date and a time, but CPUTM is no date (type "
           "T, 6 characters)";
    QTest::newRow("a date with a date") << "CPUDT AEDAT" << none
                                        << "deltaFields pairs CPUDT and AEDAT as a date and a "
                                           "time, but AEDAT is no time (type D, 8 characters)";
    QTest::newRow("mark without hiUtc")
        << "AEDAT" << QJsonObject{{QStringLiteral("hiLocal"), QStringLiteral("20261226000000")}}
        << "the mark of the previous run cannot be used: it holds no hiLocal and hiUtc as "
           "YYYYMMDDHHMMSS less than a day apart (hiLocal '20261226000000', hiUtc '')";
    // Fourteen digits are not enough: they must also form a real date and time.
    QTest::newRow("mark with a 13th month")
        << "AEDAT" << mark("20261326000000", "20261326000000")
        << "the mark of the previous run cannot be used: it holds no hiLocal and hiUtc as "
           "YYYYMMDDHHMMSS less than a day apart (hiLocal '20261326000000', hiUtc "
           "'20261326000000')";
    QTest::newRow("mark as shown") << "AEDAT" << mark("2026-12-26 00:00", "20261226000000")
                                   << "the mark of the previous run cannot be used: it holds no "
                                      "hiLocal and hiUtc as YYYYMMDDHHMMSS less than a day apart "
                                      "(hiLocal '2026-12-26 00:00', hiUtc '20261226000000')";
    // The two entries agree, nine hours apart, so the mark is well formed and fails only for lying
    // past the clock's 03:10:30.
    QTest::newRow("mark in the future") << "TIMESTAMP" << mark("20261226121500", "20261226031500")
                                        << "the mark of the previous run cannot be used: its hi "
                                           "2026-12-26 03:15:00 UTC is in the future of the "
                                           "server's clock (2026-12-26 03:10:30 UTC)";
}

// The clock, offset and overlap are the same for each row. Besides the right message the condition
// must be null, so that a refusal hands back nothing a reader could use.
void TestDeltaWindow::refused()
{
    QFETCH(QString, deltaFields);
    QFETCH(QJsonObject, previous);
    QFETCH(QString, error);
    QString got;
    const QString condition = conditionFor(
        deltaFields, DeltaClock{utc("2026-12-26T03:10:30"), 9 * 3600, 60}, previous, got);
    QCOMPARE(got, error);
    QVERIFY(condition.isNull());
}

// The mark a run leaves, kept as the host keeps it (JSON text), is where the next run starts.
void TestDeltaWindow::markMovesLo()
{
    QString error;
    const DeltaClock first{utc("2026-12-26T03:10:30"), 9 * 3600, 20};
    // An empty mark stands for a first run. hi is 12:10:30 less a quarter of the 20 minutes,
    // 12:05:30.
    const std::optional<DeltaWindow> one = deltaWindow(first, {}, error);
    QVERIFY(one);
    const QJsonObject kept = deltaMark(*one, false);
    QCOMPARE(kept.value(QLatin1String("lo")).toString(), QString());
    QCOMPARE(kept.value(QLatin1String("hi")).toString(), QStringLiteral("2026-12-26 12:05:30"));
    const QJsonObject back = QJsonDocument::fromJson(QJsonDocument(kept).toJson()).object();

    // The server's 13:00 less 5 minutes gives hi 12:55:00. lo depends on the kept mark and not on
    // this clock: 12:05:30 less 20 minutes is 11:45:30.
    const DeltaClock second{utc("2026-12-26T04:00:00"), 9 * 3600, 20};
    const std::optional<DeltaWindow> two = deltaWindow(second, back, error);
    QVERIFY2(two, qPrintable(error));
    QCOMPARE(two->loLocal, one->hiLocal.addSecs(-20 * 60));
    QCOMPARE(two->loUtc, one->hiUtc.addSecs(-20 * 60));
    const QJsonObject next = deltaMark(*two, false);
    QCOMPARE(next.value(QLatin1String("lo")).toString(), QStringLiteral("2026-12-26 11:45:30"));
    QCOMPARE(next.value(QLatin1String("hi")).toString(), QStringLiteral("2026-12-26 12:55:00"));
    QCOMPARE(deltaMark(*two, true).value(QLatin1String("lo")).toString(),
             QStringLiteral("2026-12-26 02:45:30 UTC"));
}

// The window's condition is cut like any filter, never inside a literal.
void TestDeltaWindow::cutIntoOptionRows()
{
    QString error;
    const QString condition = conditionFor(QStringLiteral("ERDAT;CPUDT CPUTM"),
                                           DeltaClock{utc("2026-12-26T03:10:30"), 0, 60},
                                           mark("20261226015530", "20261226015530"), error);
    // The user's filter is trimmed and both sides go into parentheses. Without those around the
    // window, AND would bind tighter than its OR, and the CPUDT part would let in rows the user's
    // filter excludes.
    const QString filter =
        filterWithWindow(QStringLiteral("  BUKRS = '1000' AND GJAHR = '2026'\n"), condition);
    // Rows end between tokens, as late as the width allows: the second is 71 characters long,
    // while the third stops at 63 because the literal after it would bring it to 74.
    QCOMPARE(filterOptionRows(filter),
             (QStringList{
                 QStringLiteral("( BUKRS = '1000' AND GJAHR = '2026' ) AND ( ( ERDAT >= "
                                "'20261226' AND"),
                 QStringLiteral("ERDAT <= '20261226' ) OR ( ( CPUDT > '20261226' OR ( CPUDT = "
                                "'20261226'"),
                 QStringLiteral("AND CPUTM >= '005530' ) ) AND ( CPUDT < '20261226' OR ( CPUDT ="),
                 QStringLiteral("'20261226' AND CPUTM <= '025530' ) ) ) )")}));
    QVERIFY(filterTokenTooLong(filter).isNull());
    // A filter of blanks counts as none, so the condition stands alone, without added parentheses.
    QCOMPARE(filterWithWindow(QStringLiteral(" \n"), condition), condition);
}

// zone is an offset in seconds as text, where the minus sign may follow the digits; daylight is a
// flag.
void TestDeltaWindow::serverOffset_data()
{
    QTest::addColumn<QString>("zone");
    QTest::addColumn<QString>("daylight");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("seconds");
    QTest::newRow("5 h behind") << " 18000-"
                                << "" << true << -18000;
    // The flag adds an hour: -18000 + 3600 = -14400.
    QTest::newRow("5 h behind, daylight saving") << " 18000-"
                                                 << "X" << true << -14400;
    QTest::newRow("9 h ahead") << " 32400 "
                               << "" << true << 32400;
    QTest::newRow("UTC") << "     0"
                         << " " << true << 0;
    QTest::newRow("sign in front") << "-3600"
                                   << "" << true << -3600;
    // Blank text is refused, not read as 0, which would pass for UTC.
    QTest::newRow("blank") << "      "
                           << "" << false << 0;
    QTest::newRow("letters") << "CET"
                             << "" << false << 0;
    // 86400 seconds are 24 hours; an offset of a whole day is refused.
    QTest::newRow("a day") << " 86400"
                           << "" << false << 0;
}

void TestDeltaWindow::serverOffset()
{
    QFETCH(QString, zone);
    QFETCH(QString, daylight);
    QFETCH(bool, ok);
    QFETCH(int, seconds);
    qint32 got = 0;
    QCOMPARE(parseServerOffset(zone, daylight, got), ok);
    // The number is compared only where the text is accepted; what a refused text leaves in got is
    // not tested.
    if (ok)
        QCOMPARE(got, seconds);
}

QTEST_GUILESS_MAIN(TestDeltaWindow)
#include "tst_deltawindow.moc"
