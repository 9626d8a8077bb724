#pragma once

#include "connectionowner.h"

#include <sapnwrfc/sapnwrfc_api.h>

#include <QString>

// The logon parameters of one connection, built from the logon settings in the order the
// library is given them. Lives on the stack of whoever opens the connection: the entries point
// into the strings held here.
class ConnectionParameters
{
public:
    static constexpr int maxEntries = 10;

    explicit ConnectionParameters(const LogonSettings &settings);
    ConnectionParameters(const ConnectionParameters &) = delete;
    ConnectionParameters &operator=(const ConnectionParameters &) = delete;

    const RFC_CONNECTION_PARAMETER *entries() const { return entries_; }
    unsigned count() const { return count_; }
    QString name(int i) const;
    QString value(int i) const;

private:
    void add(const char16_t *name, const QString &value);

    QString values_[maxEntries];
    RFC_CONNECTION_PARAMETER entries_[maxEntries] = {};
    unsigned count_ = 0;
};
