/*
 * Holds the base behaviour of every action: neutral answers for the optional operations, and the
 * host's side of moving rows and saving. Input rows are handed out one at a time through a reused
 * row, and output goes from the action's output row to the sink, if one is set. Text with ${NAME}
 * is expanded from the host variables, and undefined names are warned about once while a run has
 * that switched on.
 */
#include "actionitem.h"

#include "globalparameters.h"
#include "graphfile.h"
#include "mainui.h"
#include "rowsink.h"

RowSink::~RowSink() = default;

void RowSink::rowsEnded(bool) {}

void RowSink::runEvent(const RunEvent &) {}

void RowSink::keysBegin(const QStringList &) {}

void RowSink::keyReady(const QStringList &) {}

ActionItem::ActionItem(XMLNode, GlobalParameters *globalParameters) : globalParams(globalParameters)
{}

ActionItem::~ActionItem() = default;

UpdateClassWidget *ActionItem::createPropertiesWidget(QWidget *)
{
    return nullptr;
}

QPixmap *ActionItem::getIcon(double)
{
    return nullptr;
}

void ActionItem::addPinIn() {}
void ActionItem::addPinOut() {}
void ActionItem::removePinIn() {}
void ActionItem::removePinOut() {}

QString ActionItem::getDescription()
{
    return QString::fromLatin1(getTypeName());
}

void ActionItem::showHelp() {}

QStringList ActionItem::getFileTypes()
{
    return {};
}

QStringList ActionItem::getCategories()
{
    return {};
}

QStringList ActionItem::getKeywords()
{
    return {};
}

QStringList ActionItem::getAlternativeNames()
{
    return {};
}

ActionItem *ActionItem::clone(GlobalParameters *globalParameters)
{
    // A copy is what the action would read back from its own saved element.
    return createFromXML(XMLNode::parseString(GraphFile::actionXml(this)), globalParameters);
}

void ActionItem::saveXML(std::wostream &out, const QString &text)
{
    saveAI(out, text, 1.0);
    // Ends the start tag that saveAI() leaves open, so an action can add its own attributes
    // between the two.
    out << L">\n</" << getTypeName() << L">\n";
}

bool ActionItem::isHidden()
{
    return false;
}

bool ActionItem::close()
{
    // Rewinds the input, so that a further run reads the same rows from the first one on.
    nextInputRow = 0;
    return false;
}

void ActionItem::initRun() {}
void ActionItem::stop() {}

float ActionItem::getProgress()
{
    return -1.0f;
}

bool ActionItem::completionIn2Pass()
{
    return false;
}

bool ActionItem::canRunInParallel(const QString &, bool *isSure)
{
    if (isSure)
        *isSure = true;
    return true;
}

bool ActionItem::fullTableRequiredToComputeMetas(int, bool *isSure)
{
    if (isSure)
        *isSure = true;
    return false;
}

QString ActionItem::getHDFile(int, bool)
{
    return QString();
}

quint64 ActionItem::getHDTime()
{
    return 0;
}

void ActionItem::clearHDFile() {}

QStringList ActionItem::getOutputColumnTypes()
{
    return {};
}

void ActionItem::runEvent(const RunEvent &event)
{
    // the host's side of the hook: the sink of the run hears it
    if (rowSink)
        rowSink->runEvent(event);
}

QList<OutputColumnInfo> ActionItem::getOutputColumnInfo()
{
    return {};
}

qint64 ActionItem::getExpectedRowCount()
{
    return -1;
}

void ActionItem::setWarnUndefinedVariables(bool on)
{
    // Forgetting the earlier names makes each run warn afresh; the runner calls this at its start
    // and its end.
    QMutexLocker lock(&undefinedMutex);
    undefinedWarned.clear();
    warnUndefined = on;
}

void ActionItem::warnUndefinedOnce(const QString &key, const QString &message) const
{
    if (!warnUndefined.load())
        return;
    {
        // The lock covers only the lookup and the insertion, so two threads cannot both warn of
        // one key, and it is released before the log is called.
        QMutexLocker lock(&undefinedMutex);
        if (undefinedWarned.contains(key))
            return;
        undefinedWarned.insert(key);
    }
    MainUI::addLog(2, message);
}

QString ActionItem::expandString(const QString &text) const
{
    return expand(text, nullptr);
}

QString ActionItem::expandSecret(const QString &text, const QString &undefinedWarning) const
{
    return expand(text, &undefinedWarning);
}

QString ActionItem::expand(const QString &text, const QString *secretWarning) const
{
    // Without host variables, or without a placeholder, the text is returned as it is.
    if (!globalParams || !text.contains(u"${"))
        return text;
    QString out;
    out.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        const qsizetype start = text.indexOf(u"${", i);
        if (start < 0) {
            out += QStringView(text).mid(i);
            break;
        }
        const qsizetype end = text.indexOf(u'}', start + 2);
        // An opening without a closing brace is no placeholder, so the rest of the text is copied
        // unchanged.
        if (end < 0) {
            out += QStringView(text).mid(i);
            break;
        }
        out += QStringView(text).mid(i, start - i);
        const QString name = text.mid(start + 2, end - start - 2);
        const QString value = globalParams->variable(name);
        // Null means undefined and keeps the placeholder; a variable that is defined but empty is
        // replaced by nothing. In "a${X}b" start is 1 and end is 4, so the four characters "${X}"
        // are copied back.
        if (value.isNull()) {
            out += QStringView(text).mid(start, end - start + 1);
            if (secretWarning) // keyed by what no name holds, since a name ends at '}'
                warnUndefinedOnce(u'}' + *secretWarning, *secretWarning);
            else
                warnUndefinedOnce(name, QStringLiteral("variable %1 is not defined").arg(name));
        } else
            out += value;
        // Goes on behind the placeholder in the source text, so a value that itself contains
        // ${...} is not expanded again.
        i = end + 1;
    }
    return out;
}

OneRow *ActionItem::getNextRowFromInPin(int pin)
{
    if (pin != 0 || nextInputRow >= inputRows.size())
        return nullptr;
    // Each call overwrites the same row, so a caller must take what it needs before asking for the
    // next one.
    inputRow.setValues(inputRows.at(nextInputRow++));
    return &inputRow;
}

OneRow *ActionItem::getOutputRowForOutputPin(int pin)
{
    return pin == 0 ? &outputRow : nullptr;
}

void ActionItem::setRowReadyForOutput(int pin)
{
    if (pin != 0)
        return;
    // Counted even without a sink, and before the sink hears of the row, so that a count taken
    // there includes it.
    rowsReady.fetch_add(1, std::memory_order_relaxed);
    if (rowSink)
        rowSink->rowReady(pin, outputRow);
}

void ActionItem::saveAI(std::wostream &out, const QString &text, double version)
{
    out << L"<" << getTypeName() << L" v='" << version << L"'";
    if (!text.isEmpty())
        out << L" name='" << ToXMLStringTool::escape(text.toStdWString().c_str()) << L"'";
    // A password kept in plain text must not be taken for a sealed one when read back.
    if (!globalParams || globalParams->plainPasswords)
        out << L" ep='0'";
}

void ActionItem::setInputRows(int pin, const QList<QStringList> &rows)
{
    if (pin != 0)
        return;
    inputRows = rows;
    nextInputRow = 0;
}

QJsonObject ActionItem::getIncrementalJob()
{
    return {};
}

void ActionItem::setIncrementalStart(const IncrementalStart &) {}

QJsonObject ActionItem::getIncrementalMark()
{
    return {};
}

void ActionItem::beginKeys(const QStringList &fieldNames)
{
    if (rowSink)
        rowSink->keysBegin(fieldNames);
}

void ActionItem::setKeyReady(const QStringList &values)
{
    if (rowSink)
        rowSink->keyReady(values);
}
