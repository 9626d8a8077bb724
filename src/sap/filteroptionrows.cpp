#include "filteroptionrows.h"

#include <QList>

namespace {

bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r';
}

// Where the text may be cut: the runs of blanks outside literals, as [start, end).
struct BlankRun
{
    qsizetype start;
    qsizetype end;
};

QList<BlankRun> cutPlaces(const QString &text)
{
    QList<BlankRun> runs;
    bool inLiteral = false;
    for (qsizetype i = 0; i < text.size();) {
        const QChar c = text.at(i);
        if (c == u'\'') {
            // '' inside a literal closes and reopens it at once: nothing to cut in between.
            inLiteral = !inLiteral;
            ++i;
        } else if (!inLiteral && isBlank(c)) {
            const qsizetype start = i;
            while (i < text.size() && isBlank(text.at(i)))
                ++i;
            runs.append({start, i});
        } else {
            ++i;
        }
    }
    return runs;
}

} // namespace

QStringList filterOptionRows(const QString &filter, int width)
{
    const QString text = filter.trimmed();
    if (text.isEmpty())
        return {};
    if (text.size() <= width)
        return {text};

    const QList<BlankRun> runs = cutPlaces(text);
    QStringList rows;
    qsizetype rowStart = 0;
    qsizetype next = 0; // first run that starts after rowStart
    while (rowStart < text.size()) {
        if (text.size() - rowStart <= width) {
            rows.append(text.mid(rowStart));
            break;
        }
        // The last cut that keeps the row within width, or else the first one at all.
        qsizetype chosen = -1;
        for (qsizetype r = next; r < runs.size() && runs[r].start - rowStart <= width; ++r)
            chosen = r;
        if (chosen < 0)
            chosen = next;
        if (chosen >= runs.size()) {
            rows.append(text.mid(rowStart));
            break;
        }
        rows.append(text.mid(rowStart, runs[chosen].start - rowStart));
        rowStart = runs[chosen].end;
        next = chosen + 1;
    }
    return rows;
}
