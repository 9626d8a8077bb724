// The column chooser against a simulated SAP system: the field selection dialog, and the host's
// generic chooser when SAP cannot be reached.
#include "modalanswer.h"
#include "panelfixture.h"

#include "ui/fields/interfaceselectfields.h"

#include <columnchooserdialog.h>
#include <hosthelpers.h>
#include <sapsim_fixture.h>
#include <testsystem.h>

#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest>

using Marks = QList<bool>;

// Clicks the panel's column button and checks which dialog opens, which fields it ticks and what
// is then stored in the action. One simulated SAP system serves the whole run, while each case
// builds its own PanelFixture, sets the action, opens the panel and only then clicks. The dialog
// is answered by a handler set up before the click.
class TestPanelColumns : public QObject
{
    Q_OBJECT

    std::optional<sapsim::fixture::TestSystem> system;

    // The flags follow the order of action.fields, so for ZPANEL they read A, B, C: with B alone
    // ticked the result is false, true, false.
    static Marks marks(const SAPReader &action)
    {
        Marks out;
        for (const SAPField &f : action.fields)
            out.append(f.selected);
        return out;
    }

    // Values copied while the dialog is up, for checking after it has closed. They stay empty when
    // no dialog shows.
    struct Opened
    {
        QString dialogClass;
        Marks marks;
        QString rowCount;
    };

    // Clicks the column button; when the dialog shows, notes what it shows and presses `button`
    // ("" closes the dialog as its title bar would).
    static Opened choose(PanelFixture &f, const char *button)
    {
        Opened opened;
        // Has to be in place before the click, which returns only after the modal dialog has
        // closed. The handler writes to locals by reference, so it must run before choose()
        // returns.
        const auto answer = whenModal([&](QWidget *dialog) {
            opened.dialogClass = QString::fromLatin1(dialog->metaObject()->className());
            // Read before a button is pressed, so these are the ticks the dialog opened with.
            opened.marks = marks(f.action);
            if (auto *count = dialog->findChild<QLabel *>("lblRowCount"))
                opened.rowCount = count->text();
            // A name that matches no push button also gives null, so the dialog is then closed
            // instead of being left waiting.
            auto *b = *button ? dialog->findChild<QPushButton *>(QLatin1String(button)) : nullptr;
            if (b)
                b->click();
            else
                dialog->close();
        });
        QTest::mouseClick(f.find<QPushButton>("pbColumns"), Qt::LeftButton);
        return opened;
    }

    static void demoLogon(SAPReader &action)
    {
        action.password = "demo";
        action.tableName = "ZPANEL";
    }

private slots:
    void initTestCase()
    {
        // The field order A, B, C fixed here is the one that the expected marks and stored names
        // below rely on.
        system.emplace("panelcolumns", [](sapsim::SystemWriter &writer) {
            sapsim::fixture::addStandardLogon(writer);
            sapsim::fixture::addStandardReaders(writer);
            writer.addTable("ZPANEL", {{"A", 'C', 4, 0, "First"},
                                       {"B", 'N', 6, 0, "Second"},
                                       {"C", 'C', 10, 0, "Third"}});
            writer.addRow("ZPANEL", {"a1", 1, "c1"});
            writer.addRow("ZPANEL", {"a2", 2, "c2"});
            writer.addRow("ZPANEL", {"a3", 3, "c3"});
        });
    }

    void emptyColumnsTickEveryField()
    {
        PanelFixture f;
        demoLogon(f.action);
        f.open();
        // what the panel shows is stored first
        f.find<QPlainTextEdit>("pteFilter")->setPlainText("A = 'a1'");

        const Opened opened = choose(f, "pbOk");
        QCOMPARE(opened.dialogClass, QStringLiteral("InterfaceSelectFields"));
        QCOMPARE(opened.marks, (Marks{true, true, true}));
        QVERIFY2(opened.rowCount.contains('3'), qPrintable(opened.rowCount));
        QCOMPARE(f.action.columns, (QStringList{"A", "B", "C"}));
        // The expected caption comes from the helper itself, so this pins the limit of 50 and not
        // the format.
        QCOMPARE(f.find<QPushButton>("pbColumns")->text(),
                 stringFromStringList(f.action.columns, 50));
        QCOMPARE(f.action.filter, QStringLiteral("A = 'a1'"));
        // Two changes are counted below, yet the whole click asks the host for a single save.
        QCOMPARE(f.host.saveAllCount(), 1);
        QCOMPARE(f.changed(), 2); // the filter, then the columns
        QVERIFY(!f.action.errorFlag);
        QVERIFY2(f.host.texts(1).isEmpty(), qPrintable(f.host.texts(1).join('\n')));
    }

    // Each row gives the names stored before the click, the ticks expected on opening and the
    // names stored after OK. B, A comes back as A, B because the result follows the table. A
    // stored list without any match is not treated like an empty one: "b" ticks nothing, where an
    // empty list ticks all three fields.
    void storedNamesAreTickedAndKeptInTableOrder_data()
    {
        QTest::addColumn<QStringList>("stored");
        QTest::addColumn<Marks>("ticked");
        QTest::addColumn<QStringList>("afterOk");
        QTest::newRow("B then A") << QStringList{"B", "A"} << Marks{true, true, false}
                                  << QStringList{"A", "B"};
        QTest::newRow("unknown name dropped")
            << QStringList{"NOPE", "C"} << Marks{false, false, true} << QStringList{"C"};
        QTest::newRow("case matters")
            << QStringList{"b"} << Marks{false, false, false} << QStringList{};
    }
    void storedNamesAreTickedAndKeptInTableOrder()
    {
        QFETCH(QStringList, stored);
        QFETCH(Marks, ticked);
        QFETCH(QStringList, afterOk);
        PanelFixture f;
        demoLogon(f.action);
        f.action.columns = stored;
        f.open();
        // "All the columns" stays checked: choosing columns does not switch the mode
        QVERIFY(f.find<QRadioButton>("rbReadAll")->isChecked());
        const Opened opened = choose(f, "pbOk");
        QCOMPARE(opened.marks, ticked);
        QCOMPARE(f.action.columns, afterOk);
        QCOMPARE(f.action.readModeColumns, 0);
        QVERIFY(f.find<QRadioButton>("rbReadAll")->isChecked());
    }

    // The names are stored as B, A, so a rewrite in table order would show up as A, B. Mode 2
    // likewise makes a fall back to 0 visible.
    void cancelKeepsTheColumns()
    {
        PanelFixture f;
        demoLogon(f.action);
        f.action.columns = QStringList{"B", "A"};
        f.action.readModeColumns = 2;
        f.open();
        const QString caption = f.find<QPushButton>("pbColumns")->text();
        const Opened opened = choose(f, "pbCancel");
        QCOMPARE(opened.dialogClass, QStringLiteral("InterfaceSelectFields"));
        QCOMPARE(f.action.columns, (QStringList{"B", "A"}));
        QCOMPARE(f.find<QPushButton>("pbColumns")->text(), caption);
        QCOMPARE(f.action.readModeColumns, 2);
        QCOMPARE(f.changed(), 0);
    }

    // The host name is an address reserved for documentation, so no system answers there. Both
    // rounds use the same panel: the first must leave the columns and the change count alone, or
    // the second would start from other names and not end at one change.
    void unreachableSystemFallsBackToTheHostChooser()
    {
        PanelFixture f;
        demoLogon(f.action);
        f.action.hostName = "192.0.2.7";
        f.action.columns = QStringList{"B", "A"};
        f.open();

        // cancelled: nothing changes
        Opened opened = choose(f, "");
        QCOMPARE(opened.dialogClass, QStringLiteral("ColumnChooserDialog"));
        QVERIFY(!f.host.texts(1).isEmpty());
        QCOMPARE(f.action.columns, (QStringList{"B", "A"}));
        QCOMPARE(f.changed(), 0);

        // confirmed with A unticked: the host's list is stored
        f.host.clear();
        // This round needs its own handler, because choose() can press a button but not untick a
        // row first.
        QStringList offered;
        const auto answer = whenModal([&](QWidget *dialog) {
            auto *list = dialog->findChild<QListWidget *>("lwColumns");
            for (int i = 0; i < list->count(); ++i) {
                offered.append(list->item(i)->text());
                if (list->item(i)->text() == "A")
                    list->item(i)->setCheckState(Qt::Unchecked);
            }
            dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
        });
        QTest::mouseClick(f.find<QPushButton>("pbColumns"), Qt::LeftButton);
        // The names come in their stored order here, not in table order as in the SAP dialog.
        QCOMPARE(offered, (QStringList{"B", "A"}));
        QCOMPARE(f.action.columns, QStringList{"B"});
        QCOMPARE(f.find<QPushButton>("pbColumns")->text(), stringFromStringList({"B"}, 50));
        QCOMPARE(f.changed(), 1);
        // the failure stays recorded
        QVERIFY(f.action.errorFlag);
    }
};

QTEST_MAIN(TestPanelColumns)
#include "tst_panelcolumns.moc"
