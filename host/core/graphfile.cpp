/*
 * Reads one action's element from an XML file and writes an action back as a file of its own.
 * Loading first checks what kind of thing the path is, then parses it, then picks the element; the
 * first step that fails ends it with an empty node. Both directions report failure through the
 * return value and, if the caller passed one, the error string, which is left alone on success.
 */
#include "graphfile.h"

#include "actionitem.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <sstream>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace {

// Why `path` cannot be read as a graph file; empty when it is a regular file.
QString whatIsNotAFile(const QString &path)
{
    const QFileInfo info(path);
    if (info.isFile())
        return {};
    if (info.isDir())
        return QStringLiteral("it is a folder, not a file");
    if (!info.exists())
        return QStringLiteral("no such file");
#ifdef Q_OS_UNIX
    struct stat st
    {
    };
    // This only refines the message, since the path is already known to be no regular file. If
    // stat fails, the general text below is used.
    if (::stat(QFile::encodeName(path).constData(), &st) == 0) {
        if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))
            return QStringLiteral("it is a device, not a file");
        if (S_ISFIFO(st.st_mode))
            return QStringLiteral("it is a pipe, not a file");
    }
#endif
    return QStringLiteral("it is not a regular file");
}

} // namespace

XMLNode GraphFile::loadActionNode(const QString &path, const QString &typeName, QString *error)
{
    auto fail = [&](const QString &why) {
        if (error)
            *error = QStringLiteral("cannot read graph '%1': %2").arg(path, why);
        return XMLNode();
    };
    // This comes before parsing because merely opening a pipe can block until somebody writes to
    // it.
    const QString notAFile = whatIsNotAFile(path);
    if (!notAFile.isEmpty())
        return fail(notAFile);
    XMLError xmlError;
    const XMLNode root = XMLNode::parseFile(path, &xmlError);
    if (root.isEmpty())
        return fail(QStringLiteral("not XML (line %1, column %2: %3)")
                        .arg(xmlError.line)
                        .arg(xmlError.column)
                        .arg(xmlError.message));
    const std::wstring type = typeName.toStdWString();
    // A root of the wanted type wins at once; its children are not searched for further elements
    // of that type.
    if (type == root.getName())
        return root;
    const int n = root.nChildNode(type.c_str());
    // Two matching children are refused rather than the first one taken, as nothing tells which is
    // meant.
    if (n != 1)
        return fail(
            n == 0 ? QStringLiteral("it holds no %1 element").arg(typeName)
                   : QStringLiteral("it holds %1 %2 elements, expected one").arg(n).arg(typeName));
    return root.getChildNode(type.c_str());
}

QString GraphFile::actionXml(ActionItem *action)
{
    std::wostringstream out;
    action->saveXML(out, QString());
    return QString::fromStdWString(out.str());
}

bool GraphFile::saveAction(const QString &path, ActionItem *action, QString *error)
{
    // QSaveFile writes to a temporary file and replaces the target in commit(), so a failed save
    // leaves the earlier graph intact.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = QStringLiteral("cannot write graph '%1': %2").arg(path, file.errorString());
        return false;
    }
    // The declared encoding must match the toUtf8() below.
    file.write("<?xml version='1.0' encoding='UTF-8'?>\n");
    file.write(actionXml(action).toUtf8());
    // The results of write() need no check of their own, because commit() fails after any write
    // error.
    if (!file.commit()) {
        if (error)
            *error = QStringLiteral("cannot write graph '%1': %2").arg(path, file.errorString());
        return false;
    }
    return true;
}
