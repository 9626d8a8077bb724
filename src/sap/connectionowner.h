#pragma once

#include <QString>
#include <QtGlobal>

// The logon of one connection as the settings give it, every text already expanded.
struct LogonSettings
{
    QString hostName;
    QString login;
    QString password;
    QString sysnr;
    QString client;
    QString language;
    QString sysid;
    QString group;
    QString router;
    qint32 trace = 1;
    bool loadBalancing = false;
};

// How often a block call and a reconnection are tried again, and the wait before each try.
struct RetryPolicy
{
    qint32 retries = 5;
    qint32 waitSeconds = 10;
};

// What a connection needs of whoever drives it. Called from every thread that drives one of
// its connections, so every operation must be safe to call concurrently.
class ConnectionOwner
{
public:
    // Asked at every logon, so that a reconnection sees the settings as they are then.
    virtual LogonSettings logonSettings() const = 0;
    virtual RetryPolicy retryPolicy() const = 0;
    // Polled between the steps of a conversation: false makes it end without a message.
    virtual bool runIsGoing() const = 0;
    // A failure that ends the run; it is logged already.
    virtual void failRun() = 0;
    // A warning was logged; the run goes on.
    virtual void noteWarning() = 0;

protected:
    ~ConnectionOwner() = default;
};
