#pragma once

#include "saperror.h"
#include "stopsignal.h"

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

// Something a conversation tells while it goes on: SAP's warnings, or a retry about to wait.
// It does not end the run.
struct SapNotice
{
    int level = 2;
    QString text;
    // Counts as a warning of the run.
    bool warning = false;
    // A retry: try `attempt` of `of` follows after `seconds`; `of` is 0 for anything else.
    int attempt = 0;
    int of = 0;
    int seconds = 0;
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
    // Told as it happens, while the conversation goes on.
    virtual void notice(const SapNotice &notice) = 0;
    // The failure that ends the run: logged once and the run failed. The connections never call
    // it: they hand their errors back, and whoever drives them tells them here.
    virtual void fail(const SapError &error) = 0;
    // The stop that ends the waits of its connections (before a retry); the same object for
    // the owner's whole life.
    virtual StopSignal &stopSignal() = 0;

protected:
    ~ConnectionOwner() = default;
};
