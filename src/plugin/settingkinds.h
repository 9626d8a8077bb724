#pragma once

#include <xmlnode.h>

#include <QString>
#include <QStringList>

#include <ostream>

class GlobalParameters;

// What a setting is read from: the saved element and the host's parameters (null when the action
// has none).
struct SettingsSource
{
    const XMLNode &node;
    const GlobalParameters *globals;
    // Found while reading: a password text that should have been sealed did not unseal (the
    // password then reads as empty, and nothing is said until a logon fails).
    bool passwordNotUnsealed = false;
};

// What a setting is written into.
struct SettingsSink
{
    std::wostream &out;
    const GlobalParameters *globals;
};

// Frees what escaping the texts of one saved element took; one escaping tool serves every save,
// and the host saves one action at a time.
void releaseSettingsEscaping();

// The kinds of setting: the member's type, its initial value, how it is read from the saved
// element (a missing attribute gives the default) and how it is written back. Attribute kinds are
// written only when they differ from the default, as " name='value'".
namespace SettingKind {

// The password: sealed in the element unless the host keeps passwords in plain text.
struct Password
{
    using Value = QString;
    static constexpr bool child = false;
    static Value initial(const char *defaultValue) { return QString::fromLatin1(defaultValue); }
    static Value read(SettingsSource &from, XMLCSTR name, const char *defaultValue);
    static void write(const SettingsSink &to, XMLCSTR name, const Value &value,
                      const char *defaultValue);
};

// A text, compared exactly and case-sensitively with its default; an empty attribute is the
// empty text.
struct Text
{
    using Value = QString;
    static constexpr bool child = false;
    static Value initial(const char *defaultValue) { return QString::fromLatin1(defaultValue); }
    static Value read(const SettingsSource &from, XMLCSTR name, const char *defaultValue);
    static void write(const SettingsSink &to, XMLCSTR name, const Value &value,
                      const char *defaultValue);
};

// A 32-bit number; a text that is not one reads as the default.
struct Number
{
    using Value = qint32;
    static constexpr bool child = false;
    static Value initial(qint32 defaultValue) { return defaultValue; }
    static Value read(const SettingsSource &from, XMLCSTR name, qint32 defaultValue);
    static void write(const SettingsSink &to, XMLCSTR name, Value value, qint32 defaultValue);
};

// A number of which only zero or not zero counts: written only when that differs from the
// default, so every value that is not zero reads back as a non-zero default.
struct ZeroOrNot
{
    using Value = qint32;
    static constexpr bool child = false;
    static Value initial(qint32 defaultValue) { return defaultValue; }
    static Value read(const SettingsSource &from, XMLCSTR name, qint32 defaultValue);
    static void write(const SettingsSink &to, XMLCSTR name, Value value, qint32 defaultValue);
};

// A number held within [lowest, highest]: read, and saved, as the nearest bound when outside.
struct Bounded
{
    using Value = qint32;
    static constexpr bool child = false;
    static Value initial(qint32 defaultValue, qint32, qint32) { return defaultValue; }
    static Value read(const SettingsSource &from, XMLCSTR name, qint32 defaultValue, qint32 lowest,
                      qint32 highest);
    static void write(const SettingsSink &to, XMLCSTR name, Value value, qint32 defaultValue,
                      qint32 lowest, qint32 highest);
};

// A yes or no, written as '1' or '0'.
struct Flag
{
    using Value = bool;
    static constexpr bool child = false;
    static Value initial(bool defaultValue) { return defaultValue; }
    static Value read(const SettingsSource &from, XMLCSTR name, bool defaultValue);
    static void write(const SettingsSink &to, XMLCSTR name, Value value, bool defaultValue);
};

// A text in a child element of its name, saved trimmed and left out when that is the default;
// read as it stands.
struct ChildText
{
    using Value = QString;
    static constexpr bool child = true;
    static Value initial(const char *defaultValue) { return QString::fromLatin1(defaultValue); }
    static Value read(const SettingsSource &from, XMLCSTR name, const char *defaultValue);
    static void write(const SettingsSink &to, XMLCSTR name, const Value &value,
                      const char *defaultValue);
};

// A list of texts in a child element of its name, in the host's list form; left out when empty.
struct ChildList
{
    using Value = QStringList;
    static constexpr bool child = true;
    static Value initial() { return {}; }
    static Value read(const SettingsSource &from, XMLCSTR name);
    static void write(const SettingsSink &to, XMLCSTR name, const Value &value);
};

} // namespace SettingKind
