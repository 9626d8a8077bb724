/*
 * Reads and writes single settings of a saved XML element, one pair of functions for each kind of
 * value. Readers take an attribute or child element and fall back to the default; writers compare
 * with the default or test for emptiness first, and so leave out what need not be stored. Text
 * passes through one shared escaping tool on its way out. Passwords also pass through sealing and
 * Base64, depending on the host's parameters.
 */
#include "plugin/settingkinds.h"

#include "plugin/seal/passwordseal.h"

#include <globalparameters.h>

namespace {

// Built on first use and kept until the program ends; releasing the escaping frees only its
// buffer, so the tool can be used again for the next save.
ToXMLStringTool &escaping()
{
    static ToXMLStringTool tool;
    return tool;
}

// One tool serves every call, so callers write the result to the stream before they escape another
// text.
XMLCSTR escaped(const QString &text)
{
    return escaping().toXML(toWide(text).c_str());
}

void writeText(std::wostream &out, XMLCSTR name, const QString &value)
{
    // Only the value is escaped. The name goes out as it stands and must already be a valid XML
    // name.
    out << L' ' << name << L"='" << escaped(value) << L'\'';
}

void writeNumber(std::wostream &out, XMLCSTR name, qint32 value)
{
    out << L' ' << name << L"='" << value << L'\'';
}

// Sealed unless the host keeps passwords in plain text, or the element says it holds one.
bool sealedIn(const SettingsSource &from)
{
    // Without host parameters the text is taken as plain, matching what the writer does in that
    // case. A missing ep attribute counts as true.
    return from.globals && !from.globals->plainPasswords &&
           xmltob(from.node.getAttribute(L"ep"), true);
}

} // namespace

void releaseSettingsEscaping()
{
    escaping().freeBuffer();
}

namespace SettingKind {

QString Password::read(SettingsSource &from, XMLCSTR name, const char *defaultValue)
{
    XMLCSTR stored = from.node.getAttribute(name);
    if (!stored)
        return initial(defaultValue);
    if (!sealedIn(from))
        return xmltoa(stored);
    // A text that does not unseal leaves the password empty; loading says nothing of it.
    XMLParserBase64Tool base64;
    int count = 0;
    const unsigned char *bytes = base64.decode(stored, &count);
    QString password;
    // Sealing never gives a text for an empty password, so an empty one means nothing unsealed
    // (too few bytes to unseal count as no input).
    (void)unsealPassword(bytes, count, password);
    // An attribute that is present but empty is not flagged, since it held nothing to unseal.
    from.passwordNotUnsealed = password.isEmpty() && *stored != L'\0';
    return password;
}

void Password::write(const SettingsSink &to, XMLCSTR name, const QString &value,
                     const char *defaultValue)
{
    // Compared before sealing: the sealed text depends on the clock and could not be matched with
    // a default.
    if (value == initial(defaultValue))
        return;
    // Base64 makes the binary record fit for an attribute, and its characters are plain ASCII, so
    // the Latin-1 conversion loses nothing.
    if (to.globals && !to.globals->plainPasswords)
        writeText(to.out, name, QString::fromLatin1(sealPassword(value).toBase64()));
    else
        writeText(to.out, name, value);
}

QString Text::read(const SettingsSource &from, XMLCSTR name, const char *defaultValue)
{
    return xmltoa(from.node.getAttribute(name), initial(defaultValue));
}

void Text::write(const SettingsSink &to, XMLCSTR name, const QString &value,
                 const char *defaultValue)
{
    if (value != initial(defaultValue))
        writeText(to.out, name, value);
}

qint32 Number::read(const SettingsSource &from, XMLCSTR name, qint32 defaultValue)
{
    return xmltoi(from.node.getAttribute(name), defaultValue);
}

void Number::write(const SettingsSink &to, XMLCSTR name, qint32 value, qint32 defaultValue)
{
    if (value != defaultValue)
        writeNumber(to.out, name, value);
}

qint32 ZeroOrNot::read(const SettingsSource &from, XMLCSTR name, qint32 defaultValue)
{
    return xmltoi(from.node.getAttribute(name), defaultValue);
}

void ZeroOrNot::write(const SettingsSink &to, XMLCSTR name, qint32 value, qint32 defaultValue)
{
    // With a default of 1, a value of 5 is left out and reads back as 1, while 0 is written. With
    // a default of 0, a value of 5 is written as 5.
    if ((value == 0) != (defaultValue == 0))
        writeNumber(to.out, name, value);
}

qint32 Bounded::read(const SettingsSource &from, XMLCSTR name, qint32 defaultValue, qint32 lowest,
                     qint32 highest)
{
    // The bounds apply to the default too, so a missing attribute also gives a value in range.
    return qBound(lowest, xmltoi(from.node.getAttribute(name), defaultValue), highest);
}

void Bounded::write(const SettingsSink &to, XMLCSTR name, qint32 value, qint32 defaultValue,
                    qint32 lowest, qint32 highest)
{
    // Bounded before the comparison: with a highest and default of 10, a value of 50 becomes 10
    // and is left out.
    const qint32 bounded = qBound(lowest, value, highest);
    if (bounded != defaultValue)
        writeNumber(to.out, name, bounded);
}

bool Flag::read(const SettingsSource &from, XMLCSTR name, bool defaultValue)
{
    return xmltob(from.node.getAttribute(name), defaultValue);
}

void Flag::write(const SettingsSink &to, XMLCSTR name, bool value, bool defaultValue)
{
    if (value != defaultValue)
        to.out << L' ' << name << (value ? L"='1'" : L"='0'");
}

QString ChildText::read(const SettingsSource &from, XMLCSTR name, const char *defaultValue)
{
    return xmltoa(from.node.getChildNode(name).getText(0), initial(defaultValue));
}

void ChildText::write(const SettingsSink &to, XMLCSTR name, const QString &value,
                      const char *defaultValue)
{
    // Trimmed before the comparison, so a value that differs from the default only by surrounding
    // white space is not written.
    const QString trimmed = value.trimmed();
    if (trimmed != initial(defaultValue))
        to.out << L"\t<" << name << L'>' << escaped(trimmed) << L"</" << name << L">\n";
}

QStringList ChildList::read(const SettingsSource &from, XMLCSTR name)
{
    return fromXMLSL(from.node.getChildNode(name));
}

void ChildList::write(const SettingsSink &to, XMLCSTR name, const QStringList &value)
{
    if (value.isEmpty())
        return;
    to.out << L"\t<" << name << L'>';
    toXML(value, to.out);
    to.out << L"</" << name << L">\n";
}

} // namespace SettingKind
