// orvanto-studio: the desktop host of the SAP reader action.
#include "studiowindow.h"

#include <pluginloader.h>

#include <QApplication>
#include <QCommandLineParser>
#include <QLoggingCategory>
#include <QMessageBox>

#include <cstdio>
#include <cstring>

// Sets up the studio from its command line. The plug-in is loaded first, then the password choice
// and the variables go into the globals, and the graph comes last, so that these are in place when
// it is opened. The exit code is 2 when the plug-in cannot be loaded.
int main(int argc, char **argv)
{
    // Answered before there is a window, so that it needs no display.
    for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i)
        if (!std::strcmp(argv[i], "--version")) {
            // Arguments after "--" are not looked at, so a graph may be called --version.
            std::printf("orvanto-studio %s (Qt %s)\n", ORVANTO_VERSION, qVersion());
            return 0;
        }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("orvanto-studio"));
    // A panel may name a slot after a signal its widget does not have; that is not news here.
    QLoggingCategory::setFilterRules(
        QStringLiteral("qt.core.qmetaobject.connectslotsbyname.warning=false"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Edits and runs the SAP reader of a graph."));
    parser.addHelpOption();
    const QCommandLineOption pluginOption(
        QStringLiteral("plugin"),
        QStringLiteral("the plug-in library (default: %1)").arg(PluginLoader::defaultPluginPath()),
        QStringLiteral("FILE"), PluginLoader::defaultPluginPath());
    const QCommandLineOption varOption(QStringLiteral("var"),
                                       QStringLiteral("defines the host variable NAME"),
                                       QStringLiteral("NAME=VALUE"));
    const QCommandLineOption plainOption(QStringLiteral("plain-passwords"),
                                         QStringLiteral("the host keeps passwords in plain text"));
    parser.addOptions({pluginOption, varOption, plainOption});
    parser.addPositionalArgument(QStringLiteral("GRAPH"), QStringLiteral("the graph to open"),
                                 QStringLiteral("[GRAPH]"));
    // Ends the process itself after --help or on an unknown option, so no window is made then.
    parser.process(app);

    StudioWindow window;
    QString error;
    if (!window.loadPlugin(parser.value(pluginOption), &error)) {
        // No parent is given, as the main window is not on screen yet.
        QMessageBox::critical(nullptr, QStringLiteral("orvanto-studio"), error);
        return 2;
    }
    window.globals().plainPasswords = parser.isSet(plainOption);
    for (const QString &definition : parser.values(varOption)) {
        // Cut at the first equals sign, so A=b=c gives A the value b=c. A bare NAME takes the
        // value of the environment variable of that name, which is empty when it is unset.
        const qsizetype eq = definition.indexOf(u'=');
        if (eq > 0)
            window.globals().setVariable(definition.left(eq), definition.mid(eq + 1));
        else
            window.globals().setVariable(definition, qEnvironmentVariable(qPrintable(definition)));
    }
    // Only the first graph is opened; when that fails, the window starts with a new one instead of
    // ending the program.
    const QStringList graphs = parser.positionalArguments();
    if (graphs.isEmpty())
        window.newGraph();
    else if (!window.openGraph(graphs.first()))
        window.newGraph();
    window.show();
    return app.exec();
}
