/*
 * Keeps a sliding window of row keys, found again by their COPY line number.
 */
#include "recentkeys.h"

void RecentKeys::add(quint64 endOffset, const QByteArray &key)
{
    entries.push_back({endOffset, std::string(key.constData(), size_t(key.size()))});
    while (entries.size() > 1 && entries.front().end + window < endOffset) {
        entries.pop_front();
        ++firstLine;
    }
}

std::optional<QByteArray> RecentKeys::keyOfLine(quint64 line) const
{
    if (line < firstLine || line - firstLine >= entries.size())
        return std::nullopt;
    const std::string &key = entries[size_t(line - firstLine)].key;
    return QByteArray(key.data(), qsizetype(key.size()));
}
