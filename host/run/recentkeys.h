#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <deque>
#include <optional>
#include <string>

// The keys of the rows last written to a COPY, for the message of a row PostgreSQL refuses:
// kept while their line lies within the last `windowBytes` bytes written, so memory stays
// bounded however many rows a load has.
class RecentKeys
{
public:
    explicit RecentKeys(quint64 windowBytes) : window(windowBytes) {}

    // The next line, which ends `endOffset` bytes into the COPY.
    void add(quint64 endOffset, const QByteArray &key);
    // The key of COPY line `line` (from 1), if it is still kept.
    std::optional<QByteArray> keyOfLine(quint64 line) const;

private:
    struct Entry
    {
        quint64 end;
        std::string key;
    };
    quint64 window;
    std::deque<Entry> entries;
    quint64 firstLine = 1;
};
