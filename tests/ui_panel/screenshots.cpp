// Writes PNG pictures of the property panel's three tabs and of orvanto-studio after a run on the
// demo system, for a person to look at (see screenshots.sh).
#include "plugin/sapreader.h"

#include <panelwidth.h>
#include <rowsmodel.h>
#include <studiowindow.h>

#include <globalparameters.h>
#include <pluginloader.h>
#include <xmlnode.h>

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QGuiApplication>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>
#include <QToolTip>

#include <cstdio>

namespace {

// Pending events are handled first, so that layout and text changes just made are in the picture.
// A failed write is reported on stderr and returned, and it does not end the program.
bool save(QWidget *w, const QString &file)
{
    QApplication::processEvents();
    const bool ok = w->grab().save(file, "PNG");
    std::fprintf(stderr, "%s %s\n", ok ? "wrote" : "cannot write", qPrintable(file));
    return ok;
}

// Waits in an event loop of its own instead of sleeping, so timers, repaints and the progress of a
// run go on meanwhile.
void settle(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

// Takes the output folder as first argument and an example graph as optional second one. The exit
// code is 1 when the folder cannot be made, the plugin does not load or a picture could not be
// written.
int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QLoggingCategory::setFilterRules(
        QStringLiteral("qt.core.qmetaobject.connectslotsbyname.warning=false"));
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("screenshots");
    if (!QDir().mkpath(out))
        return 1;
    bool ok = true;

    // Declared before the action, which holds a pointer to it, and therefore destroyed after it.
    GlobalParameters globals;
    SAPReader action(XMLNode(), &globals);
    action.tableName = QStringLiteral("KNA1");
    action.readModeColumns = 1;
    action.columns = QStringList{"KUNNR", "NAME1", "ORT01", "LAND1", "UMSAT"};
    action.rowCount = QStringLiteral("1000");
    action.password = QStringLiteral("demo");
    action.filter = QStringLiteral("LAND1 = 'FR'\nAND UMSAT > 1000");
    // Created once the action is filled in, so the form opens with these values. It is deleted by
    // hand before the studio window is built.
    std::unique_ptr<QWidget> panel(action.createPropertiesWidget(nullptr));
    // as a host shows it: wide enough that no page clips its content
    panel->resize(qMax(panel->width(), fittingPanelWidth(panel.get())), panel->height());
    panel->show();
    settle(200);
    std::fprintf(stderr, "panel: %d x %d\n", panel->width(), panel->height());
    auto *tabs = panel->findChild<QTabWidget *>(QStringLiteral("tabWidget"));
    const char *names[] = {"standard", "advanced", "filter"};
    for (int i = 0; i < 3; ++i) {
        tabs->setCurrentIndex(i);
        settle(100);
        // The call to save stands before "&& ok": the other way round, one failed picture would
        // make the short circuit skip those after it.
        ok =
            save(panel.get(), out + QStringLiteral("/panel-%1.png").arg(QLatin1String(names[i]))) &&
            ok;
    }
    // the lower part of the advanced page, scrolled into view
    tabs->setCurrentIndex(1);
    if (auto *area = panel->findChild<QScrollArea *>(QStringLiteral("scrollArea_2"))) {
        area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
        settle(100);
        ok = save(panel.get(), out + QStringLiteral("/panel-advanced-lower.png")) && ok;
    }
    // a tooltip of an option the project added, as the pointer rests on it
    if (auto *keys = panel->findChild<QWidget *>(QStringLiteral("cbKeyRanges"))) {
        if (auto *area = panel->findChild<QScrollArea *>(QStringLiteral("scrollArea_2")))
            area->ensureWidgetVisible(keys);
        settle(100);
        QToolTip::showText(keys->mapToGlobal(QPoint(keys->width() / 3, keys->height() / 2)),
                           keys->toolTip(), keys);
        settle(400);
        // A tooltip is a top-level window of its own, so grabbing the panel would miss it. The
        // rectangle starts as the panel's frame and grows to take in the visible tip with a margin
        // of 8 pixels; that part of the screen is then grabbed.
        QRect around = panel->frameGeometry();
        for (QWidget *top : QApplication::topLevelWidgets())
            if (top->inherits("QTipLabel") && top->isVisible())
                around |= top->frameGeometry().adjusted(-8, -8, 8, 8);
        const bool grabbed =
            QGuiApplication::primaryScreen()
                ->grabWindow(0, around.x(), around.y(), around.width(), around.height())
                .save(out + QStringLiteral("/panel-advanced-tooltip.png"), "PNG");
        std::fprintf(stderr, "%s panel-advanced-tooltip.png\n", grabbed ? "wrote" : "cannot write");
        ok = grabbed && ok;
        QToolTip::hideText();
    }
    panel.reset();

    StudioWindow window;
    QString error;
    // Without the plugin there is nothing to run or picture, so the program ends here with the
    // reason.
    if (!window.loadPlugin(PluginLoader::defaultPluginPath(), &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    window.show();
    // an example graph of the repository when given (its password is ${SAP_PASSWORD}), else a
    // new one filled in here
    window.globals().setVariable(QStringLiteral("SAP_PASSWORD"), QStringLiteral("demo"));
    window.globals().setVariable(QStringLiteral("SAP_HOST"), QStringLiteral("127.0.0.1"));
    const QString example = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    // Sets the text in one step and does nothing when the panel has no line edit of that name. The
    // panel is looked up again on each call.
    auto type = [&](const char *name, const QString &text) {
        if (auto *edit = window.panel()->findChild<QLineEdit *>(QLatin1String(name)))
            edit->setText(text);
    };
    // A graph that cannot be opened is treated like one that was not given: the demo values are
    // filled into a new graph.
    if (example.isEmpty() || !window.openGraph(example)) {
        window.newGraph();
        type("leTableName", QStringLiteral("KNA1"));
        type("lePassword", QStringLiteral("demo"));
        type("leMaxExtract", QStringLiteral("500"));
    }
    // Waits for the run to finish, at most 60 seconds. isRunning() is asked first because a run
    // that has already ended sends no further runFinished, and the loop would then sit out the
    // whole time limit.
    auto runToEnd = [&] {
        QEventLoop loop;
        QObject::connect(&window, &StudioWindow::runFinished, &loop, &QEventLoop::quit);
        QTimer::singleShot(60000, &loop, &QEventLoop::quit);
        if (window.isRunning())
            loop.exec();
        settle(200);
    };

    // during a run: the whole table (its size known up front), small blocks with a pause
    // between them, so that it lasts
    auto text = [&](const char *name) {
        auto *edit = window.panel()->findChild<QLineEdit *>(QLatin1String(name));
        return edit ? edit->text() : QString();
    };
    auto *filterEdit = window.panel()->findChild<QPlainTextEdit *>(QStringLiteral("pteFilter"));
    // The graph's own values are remembered here and put back after the slow run, so that the next
    // run uses them again.
    const QString kept[] = {text("leMaxExtract"), text("leRowSkip"), text("leRowCount")};
    const QString keptFilter = filterEdit ? filterEdit->toPlainText() : QString();
    type("leMaxExtract", QStringLiteral("40"));
    type("leRowSkip", QStringLiteral("0"));
    type("leRowCount", QStringLiteral("0"));
    type("sbSleepW", QStringLiteral("1"));
    if (filterEdit)
        filterEdit->clear();
    window.startRun();
    // Waits until 120 rows are in, which is three blocks of 40, but at most 200 times 50 ms, or 10
    // seconds. It also ends when the run does.
    for (int i = 0; i < 200 && window.isRunning() && window.rows()->rowCount() < 120; ++i)
        settle(50);
    settle(300);
    ok = save(&window, out + QStringLiteral("/studio-during-run.png")) && ok;
    std::fprintf(stderr, "during the run: %s\n", qPrintable(window.progressText()));
    // The stop is waited for before the fields are restored and the next run starts.
    window.stopRun();
    runToEnd();
    type("sbSleepW", QStringLiteral("0"));
    type("leMaxExtract", kept[0]);
    type("leRowSkip", kept[1]);
    type("leRowCount", kept[2]);
    if (filterEdit)
        filterEdit->setPlainText(keptFilter);

    window.startRun();
    runToEnd();
    ok = save(&window, out + QStringLiteral("/studio-after-run.png")) && ok;
    std::fprintf(stderr, "studio: %s, %d rows shown\n", qPrintable(window.progressText()),
                 window.rows()->rowCount());

    // the field dialog and the Variables dialog, pictured as they open
    auto grabNextModal = [&](const QString &file) {
        // Must be called before the dialog is opened: a modal dialog holds up the code that opened
        // it, and this timer then fires from the dialog's own event loop. The file name is
        // captured by value because the timer outlives this call.
        auto *timer = new QTimer(&window);
        timer->setInterval(50);
        QObject::connect(timer, &QTimer::timeout, [&, timer, file] {
            QWidget *dialog = QApplication::activeModalWidget();
            if (!dialog || !dialog->isVisible())
                return;
            // Stopped before settle(), whose event loop would otherwise let the 50 ms timer fire
            // again during the 300 ms and picture the same dialog several times.
            timer->stop();
            timer->deleteLater();
            settle(300);
            ok = save(dialog, file) && ok;
            // Closing the dialog lets the click or call that opened it return.
            dialog->close();
        });
        timer->start();
    };
    grabNextModal(out + QStringLiteral("/studio-field-dialog.png"));
    if (auto *columns = window.panel()->findChild<QPushButton *>(QStringLiteral("pbColumns")))
        columns->click();
    grabNextModal(out + QStringLiteral("/studio-variables.png"));
    window.editVariables();

    // a failed run: the message bar above the rows, the reason in the status bar
    type("leTableName", QStringLiteral("ZZZ"));
    window.startRun();
    runToEnd();
    ok = save(&window, out + QStringLiteral("/studio-failed-run.png")) && ok;
    std::fprintf(stderr, "failed run: %s\n", qPrintable(window.progressText()));

    // a system that is not there: the host's list stands in for the field dialog, and a run
    // counts down to its retry and then names the cause
    type("leTableName", QStringLiteral("KNA1"));
    // Names a file in the output folder as the system. The variable stays set for the rest of the
    // program, so the pictures that need the demo system have to come before this line.
    qputenv("SAPSIM_SYSTEM",
            QDir(out).filePath(QStringLiteral("no-such-system.sqlite")).toLocal8Bit());
    grabNextModal(out + QStringLiteral("/studio-fallback-field-dialog.png"));
    if (auto *columns = window.panel()->findChild<QPushButton *>(QStringLiteral("pbColumns")))
        columns->click();
    if (auto *retries = window.panel()->findChild<QSpinBox *>(QStringLiteral("sbNRetry")))
        retries->setValue(1);
    window.startRun();
    // Polls for the word "retry" in the progress text for at most 100 times 50 ms, or 5 seconds,
    // and goes on to the picture in either case.
    for (int i = 0; i < 100 && !window.progressText().contains(QStringLiteral("retry")); ++i)
        settle(50);
    settle(1500);
    ok = save(&window, out + QStringLiteral("/studio-retrying.png")) && ok;
    std::fprintf(stderr, "retrying: %s\n", qPrintable(window.progressText()));
    runToEnd();
    ok = save(&window, out + QStringLiteral("/studio-failed-missing-system.png")) && ok;
    std::fprintf(stderr, "missing system: %s\n", qPrintable(window.progressText()));
    // Drops the modified mark before the window is destroyed, since the edits made here are not
    // meant to be kept.
    window.setWindowModified(false);
    return ok ? 0 : 1;
}
