/*
 * Turns logon settings into the array of name and value pointers that the RFC library takes. The
 * constructor appends entries one after another, leaving out optional settings that are empty, and
 * each entry points into a string kept in the same object.
 */
#include "connectionparameters.h"

#include "saptext.h"

ConnectionParameters::ConnectionParameters(const LogonSettings &s)
{
    const QString &hostName = s.hostName;
    const QString &login = s.login;
    const QString &password = s.password;
    const QString &sysnr = s.sysnr;
    const QString &client = s.client;
    const QString &language = s.language;
    const QString &sysid = s.sysid;
    const QString &group = s.group;
    const QString router = s.router.trimmed();

    add(s.loadBalancing ? u"mshost" : u"ashost", hostName);
    add(u"user", login);
    add(u"passwd", password);
    add(u"ON_CCE", QStringLiteral("2"));
    // A load-balanced logon can send a system id and group, a direct one a system number. The
    // balanced form with every option set fills all 10 entries, so a further parameter needs a
    // larger maxEntries: add checks no bound.
    if (s.loadBalancing) {
        if (!sysid.isEmpty())
            add(u"sysid", sysid);
        if (!group.isEmpty())
            add(u"group", group);
    } else if (!sysnr.isEmpty()) {
        add(u"sysnr", sysnr);
    }
    if (!client.isEmpty())
        add(u"client", client);
    if (!language.isEmpty())
        add(u"lang", language);
    // The trace setting is the index of the panel's list, whose entry 1 is the library's default.
    if (s.trace != 1)
        add(u"trace", QString::number(s.trace));
    if (!router.isEmpty())
        add(u"SAPROUTER", router);
}

void ConnectionParameters::add(const char16_t *name, const QString &value)
{
    // The string is stored first because the entry must point at the member's text, which outlives
    // this call, and not at the argument, which may be a temporary.
    values_[count_] = value;
    entries_[count_].name = name;
    entries_[count_].value = sapChars(values_[count_]);
    ++count_;
}

QString ConnectionParameters::name(int i) const
{
    return QString::fromUtf16(entries_[i].name);
}

QString ConnectionParameters::value(int i) const
{
    return values_[i];
}
