// The plug-in as the host meets it: through the host's loader and the exported functions only.
#include <actionitem.h>
#include <globalparameters.h>
#include <mainui.h>
#include <orvantoplugininterface.h>
#include <pluginloader.h>
#include <xmlnode.h>

#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLibrary>
#include <QMetaObject>
#include <QPixmap>
#include <QTest>

#include <chrono>
#include <cstring>
#include <memory>
#include <sstream>

namespace {

// The milliseconds within the current second, 0 to 999. The value starts again at 0 every second,
// so a later reading can be smaller than an earlier one.
int wallClockMilliseconds()
{
    using namespace std::chrono;
    return int(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count() % 1000);
}

// Saves with an empty text, so the element carries no name attribute.
QString saved(ActionItem *action)
{
    std::wostringstream out;
    action->saveXML(out, QString());
    return QString::fromStdWString(out.str());
}

// k2 of a sealed password: the word at offset 8, little-endian.
quint32 sealedK2(const QByteArray &sealed)
{
    const auto *b = reinterpret_cast<const unsigned char *>(sealed.constData());
    return quint32(b[8]) | quint32(b[9]) << 8 | quint32(b[10]) << 16 | quint32(b[11]) << 24;
}

} // namespace

// initTestCase loads the library once for all tests and takes the readings that can only be taken
// then: the resource before loading, the clock around it and the first sealing. Later tests check
// these readings, so they do not depend on what has been sealed since.
class TestPluginLoading : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void resourcesComeWithTheLibrary();
    void firstSealingUsesTheLoadTime();
    void verificationText();
    void metaObject();
    void metaCast_data();
    void metaCast();
    void rootObjectIsKeptUntilDeleted();
    void interfaceAnswers();
    void createAction_data();
    void createAction();
    void defaultActionSavesNoSettings();
    void identity();
    void icon_data();
    void icon();
    void refusesLibrariesThatAreNoPlugin_data();
    void refusesLibrariesThatAreNoPlugin();

private:
    // Asks the loader each time instead of keeping the pointer, because
    // rootObjectIsKeptUntilDeleted deletes the root object while later tests still need the
    // interface.
    OrvantoPluginInterface *plugin() const { return loader->pluginInterface(); }

    std::unique_ptr<PluginLoader> loader;
    // Starts with the value that fails, so the check passes only if initTestCase really found the
    // resource absent.
    bool resourcesBeforeLoad = true;
    int msBeforeLoad = -1;
    int msAfterLoad = -1;
    QByteArray firstSealed;
    RecordingMainUI recording;
};

void TestPluginLoading::initTestCase()
{
    MainUI::setBackend(&recording);
    // Has to come before load(), since loading the library is what registers the resource.
    resourcesBeforeLoad = QFile::exists(QStringLiteral(":/OrvantoSAP/sap.svg"));
    loader = std::make_unique<PluginLoader>(PluginLoader::defaultPluginPath());
    // The two clock readings enclose nothing but load(), which keeps the range accepted for the
    // load time narrow. The checks of the outcome wait until after the second reading.
    msBeforeLoad = wallClockMilliseconds();
    const bool loaded = loader->load();
    msAfterLoad = wallClockMilliseconds();
    QVERIFY2(loaded, qPrintable(loader->errorString()));
    QVERIFY(plugin());

    // The very first sealing of the process, before any other test can seal.
    GlobalParameters sealing;
    // Only the factory comes from createAction; the action under test is made by its
    // createFromXML, the way an element with settings is read. The GlobalParameters are declared
    // first so that they outlive both.
    const std::unique_ptr<ActionItem> factory(plugin()->createAction(0, 0));
    // ep='0' makes the password be read as written, while the GlobalParameters ask for sealed
    // passwords when saving. Saving this action therefore performs the sealing.
    std::unique_ptr<ActionItem> action(factory->createFromXML(
        XMLNode::parseString(QStringLiteral("<SAPReader ep='0' password='x'/>")), &sealing));
    QVERIFY(action);
    const XMLNode savedNode = XMLNode::parseString(saved(action.get()));
    XMLParserBase64Tool base64;
    int count = 0;
    const unsigned char *bytes = base64.decode(savedNode.getAttribute(L"password"), &count);
    // Copies the decoded bytes, because the member is used long after the local Base64 tool is
    // gone.
    firstSealed = QByteArray(reinterpret_cast<const char *>(bytes), count);
}

void TestPluginLoading::resourcesComeWithTheLibrary()
{
    // Shows that the test program does not bring the resource itself, so finding it afterwards is
    // the library's doing.
    QVERIFY(!resourcesBeforeLoad);
    QVERIFY(QFile::exists(QStringLiteral(":/OrvantoSAP/sap.svg")));
    QFile abap(QStringLiteral(":/OrvantoSAP/ZRFC_Read_Table.txt"));
    QVERIFY(abap.open(QIODevice::ReadOnly));
    QVERIFY(abap.size() > 0);
}

// A sealing normally takes the time of the one before as its k2; the first has none and uses the
// time of loading. The range can cross a full second: with 998 before and 3 after, 999 and 1 are
// accepted but 500 is not, hence the "or" in the second branch.
void TestPluginLoading::firstSealingUsesTheLoadTime()
{
    QCOMPARE(firstSealed.size(), 28); // one character: the header and one block
    const int k2 = int(sealedK2(firstSealed));
    // The milliseconds of the moment the library was loaded, read somewhere in between.
    if (msBeforeLoad <= msAfterLoad)
        QVERIFY2(k2 >= msBeforeLoad && k2 <= msAfterLoad, qPrintable(QString::number(k2)));
    else
        QVERIFY2(k2 >= msBeforeLoad || k2 <= msAfterLoad, qPrintable(QString::number(k2)));
}

void TestPluginLoading::verificationText()
{
    // A second QLibrary on the same path refers to the library that is already loaded, so this
    // resolves functions in the same copy the loader uses.
    QLibrary library(PluginLoader::defaultPluginPath());
    QVERIFY(library.load());
    using Fn = const char *(*)();
    auto fn = reinterpret_cast<Fn>(library.resolve("qt_plugin_query_verification_data"));
    QVERIFY(fn);
    // The host compares this text before it accepts a plug-in, so line breaks and spelling count
    // as much as the values.
    QCOMPARE(QByteArray(fn()), QByteArray("pattern=QT_PLUGIN_VERIFICATION_DATA\nversion=4.8.7\n"
                                          "debug=false\nbuildkey=Windows x64 msvc release "
                                          "full-config"));
    QCOMPARE(fn(), fn()); // a constant, not a copy
}

void TestPluginLoading::metaObject()
{
    const QMetaObject *meta = loader->rootObject()->metaObject();
    QCOMPARE(QByteArray(meta->className()), QByteArray("MyOrvantoPluginSAP"));
    QCOMPARE(meta->superClass(), &QObject::staticMetaObject);
    // The counts include what is inherited and the offsets tell where the class's own entries
    // begin. Equal numbers mean that the class adds none of its own, here for methods, properties
    // and enumerators.
    QCOMPARE(meta->methodCount(), meta->methodOffset());
    QCOMPARE(meta->propertyCount(), meta->propertyOffset());
    QCOMPARE(meta->classInfoCount(), 0);
    QCOMPARE(meta->enumeratorCount(), meta->enumeratorOffset());
}

// The answer column names the pointer to expect: the object itself, its interface part, whatever
// QObject's own cast returns, or null.
void TestPluginLoading::metaCast_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QString>("answer");
    QTest::newRow("class") << QByteArray("MyOrvantoPluginSAP") << "object";
    QTest::newRow("interface class") << QByteArray("OrvantoPluginInterface") << "interface";
    QTest::newRow("interface id") << QByteArray("OrvantoPluginInterface/1.0") << "interface";
    QTest::newRow("QObject") << QByteArray("QObject") << "QObject";
    // The version is part of the interface id, so another version must not be answered with this
    // interface.
    QTest::newRow("other interface id") << QByteArray("OrvantoPluginInterface/2.0") << "QObject";
    QTest::newRow("unknown") << QByteArray("SAPReader") << "QObject";
    QTest::newRow("no name") << QByteArray() << "none";
}

void TestPluginLoading::metaCast()
{
    QFETCH(QByteArray, name);
    QFETCH(QString, answer);
    QObject *root = loader->rootObject();
    // constData() of a null QByteArray is not a null pointer, so the row without a name has to be
    // translated by hand.
    const char *asked = name.isNull() ? nullptr : name.constData();
    void *got = root->qt_metacast(asked);
    // The interface part is the second base, so it never sits at the object's own address.
    void *interfacePart = static_cast<OrvantoPluginInterface *>(plugin());
    QVERIFY(interfacePart != static_cast<void *>(root));
    // For names the plug-in does not know, the expected value comes from QObject::qt_metacast,
    // called with its class name so that the plug-in's override is bypassed.
    if (answer == u"object")
        QCOMPARE(got, static_cast<void *>(root));
    else if (answer == u"interface")
        QCOMPARE(got, interfacePart);
    else if (answer == u"QObject")
        QCOMPARE(got, root->QObject::qt_metacast(asked));
    else
        QCOMPARE(got, nullptr);
}

void TestPluginLoading::rootObjectIsKeptUntilDeleted()
{
    using Fn = QObject *(*)();
    QLibrary library(PluginLoader::defaultPluginPath());
    auto instance = reinterpret_cast<Fn>(library.resolve("qt_plugin_instance"));
    QVERIFY(instance);
    // A QPointer turns null when its object is destroyed, which lets the test see the deletion
    // without touching freed memory.
    QPointer<QObject> first = instance();
    QVERIFY(first);
    QCOMPARE(instance(), first.data());
    QCOMPARE(loader->rootObject(), first.data());
    // Without a parent, no other QObject deletes the root object along with its children.
    QVERIFY(first->parent() == nullptr);

    delete first.data();
    QVERIFY(first.isNull());
    // The library has to notice the deletion and make a new object. The two addresses are not
    // compared, since the new object may land in the memory just freed.
    QPointer<QObject> second = instance();
    QVERIFY(second);
    QCOMPARE(instance(), second.data());
    QVERIFY(second->qt_metacast(OrvantoPluginInterface_iid));
}

void TestPluginLoading::interfaceAnswers()
{
    OrvantoPluginInterface *p = plugin();
    p->initialize();
    QCOMPARE(p->getVersion(), 3.95);
    QCOMPARE(p->createToolWindow(), nullptr);
    QCOMPARE(p->createDataFormat(), nullptr);
    // Null is the expected answer even for the plug-in's own element name. Actions with settings
    // are made by createAction followed by createFromXML, as in initTestCase.
    QCOMPARE(p->createFromNode(XMLNode::parseString(QStringLiteral("<SAPReader/>"))), nullptr);
}

void TestPluginLoading::createAction_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("flags");
    QTest::addColumn<bool>("made");
    QTest::newRow("0") << 0 << 0 << true;
    // -1 sets every bit of the flags, and the action is made all the same.
    QTest::newRow("0, flags set") << 0 << -1 << true;
    QTest::newRow("1") << 1 << 0 << false;
    QTest::newRow("-1") << -1 << 0 << false;
    QTest::newRow("large") << 1000000 << 0 << false;
}

void TestPluginLoading::createAction()
{
    QFETCH(int, index);
    QFETCH(int, flags);
    QFETCH(bool, made);
    // The caller owns the action, and a null result goes into the unique_ptr just as well.
    std::unique_ptr<ActionItem> action(plugin()->createAction(index, flags));
    QCOMPARE(bool(action), made);
    if (!made)
        return;
    QCOMPARE(QByteArray(action->getTypeName()), QByteArray("SAPReader"));
    QCOMPARE(action->globalParams, nullptr);
    QCOMPARE(action->maxInPins, 1);
    QCOMPARE(action->minInPins, 0);
    // Each call must give a new object; two owners of the same one would delete it twice.
    std::unique_ptr<ActionItem> second(plugin()->createAction(index, flags));
    QVERIFY(second.get() != action.get());
}

void TestPluginLoading::defaultActionSavesNoSettings()
{
    std::unique_ptr<ActionItem> action(plugin()->createAction(0, 0));
    // Every setting at its default: nothing but what the host writes itself.
    QCOMPARE(saved(action.get()), QStringLiteral("<SAPReader v='2.09' ep='0'>\n</SAPReader>\n"));
}

void TestPluginLoading::identity()
{
    std::unique_ptr<ActionItem> action(plugin()->createAction(0, 0));
    QCOMPARE(action->getTypeName(), action->getTypeName()); // a constant, not a copy
    QCOMPARE(action->getDescription(), QStringLiteral("Download data from SAP"));
    QCOMPARE(action->getCategories(), QStringList{QStringLiteral("Uncommon")});
    // The empty sixth keyword belongs to the list, so the order and the count of 10 include it.
    const QStringList keywords{"in", "sap",    "netweaver", "abap",  "rfc",
                               "",   "import", "load",      "input", "database"};
    QCOMPARE(action->getKeywords(), keywords);
    QCOMPARE(action->getKeywords().size(), 10);
    QVERIFY(action->getKeywords().at(5).isEmpty());
    QCOMPARE(action->getKeywords(), keywords); // unchanged by the first call
    QCOMPARE(action->isHidden(), false);
    QCOMPARE(action->getProgress(), -1.0f);

    // Drops what earlier calls recorded, so the help request found below comes from showHelp.
    recording.clear();
    action->showHelp();
    QCOMPARE(recording.helpRequests(), QStringList{QStringLiteral("5_2_25_read_sap_tables")});
    QVERIFY(recording.entries().isEmpty());
}

void TestPluginLoading::icon_data()
{
    QTest::addColumn<double>("size");
    QTest::addColumn<int>("pixels");
    QTest::newRow("16") << 16.0 << 16;
    QTest::newRow("32") << 32.0 << 32;
    QTest::newRow("128") << 128.0 << 128;
    // Asks again for a size that earlier rows have moved away from, so the cache must give the
    // right pixmap for each size and not simply the last one.
    QTest::newRow("16 again") << 16.0 << 16;
    // A fractional size gives whole pixels: 24.4 becomes 24.
    QTest::newRow("24.4") << 24.4 << 24;
}

void TestPluginLoading::icon()
{
    QFETCH(double, size);
    QFETCH(int, pixels);
    std::unique_ptr<ActionItem> action(plugin()->createAction(0, 0));
    // The pixmap is shared between actions, as the end of this test shows, so it must not be
    // deleted here.
    QPixmap *pixmap = action->getIcon(size);
    QVERIFY(pixmap);
    QVERIFY(!pixmap->isNull());
    QCOMPARE(pixmap->size(), QSize(pixels, pixels));
    // Drawn from the resource: the middle of the tile is opaque, the far corner is not.
    const QImage image = pixmap->toImage();
    QCOMPARE(qAlpha(image.pixel(pixels / 2, pixels / 2)), 255);
    QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
    // One cache serves every action.
    std::unique_ptr<ActionItem> other(plugin()->createAction(0, 0));
    QCOMPARE(other->getIcon(size), pixmap);
}

// The paths are macros supplied by the build. One library has a verification text meant for
// another host, the other lacks the function altogether, and each must be refused with its own
// message.
void TestPluginLoading::refusesLibrariesThatAreNoPlugin_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("message");
    QTest::newRow("other host") << QStringLiteral(OTHER_HOST_PLUGIN)
                                << QStringLiteral("verification text differs");
    QTest::newRow("no entry points") << QStringLiteral(NO_ENTRY_POINTS_LIBRARY)
                                     << QStringLiteral("no qt_plugin_query_verification_data");
}

void TestPluginLoading::refusesLibrariesThatAreNoPlugin()
{
    QFETCH(QString, path);
    QFETCH(QString, message);
    PluginLoader other(path);
    QVERIFY(!other.load());
    QVERIFY2(other.errorString().contains(message), qPrintable(other.errorString()));
    // After a refused load there must be no interface to call by mistake.
    QCOMPARE(other.pluginInterface(), nullptr);
}

// QPixmap needs a QGuiApplication, so the main function without a GUI would not do here.
QTEST_MAIN(TestPluginLoading)
#include "tst_pluginloading.moc"
