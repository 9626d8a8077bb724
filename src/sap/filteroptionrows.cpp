#include "filteroptionrows.h"

#include <QList>

namespace {

bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r';
}

bool endsToken(QChar c)
{
    return c == u',' || c == u'(' || c == u')';
}

// Where the text may be cut, as [start, end): the runs of blanks outside literals, which the
// cut drops, and the empty places right after a ',', '(' or ')' outside literals.
struct CutPlace
{
    qsizetype start;
    qsizetype end;
};

QList<CutPlace> cutPlaces(const QString &text)
{
    QList<CutPlace> cuts;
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
            // A blank run right after a ',' replaces the empty cut there.
            if (!cuts.isEmpty() && cuts.last().end == start && cuts.last().start == start)
                cuts.removeLast();
            cuts.append({start, i});
        } else {
            ++i;
            if (!inLiteral && endsToken(c) && i < text.size())
                cuts.append({i, i});
        }
    }
    return cuts;
}

} // namespace

QStringList filterOptionRows(const QString &filter, int width)
{
    const QString text = filter.trimmed();
    if (text.isEmpty())
        return {};
    if (text.size() <= width)
        return {text};

    const QList<CutPlace> cuts = cutPlaces(text);
    QStringList rows;
    qsizetype rowStart = 0;
    qsizetype next = 0; // first cut that starts after rowStart
    while (rowStart < text.size()) {
        if (text.size() - rowStart <= width) {
            rows.append(text.mid(rowStart));
            break;
        }
        // The last cut that keeps the row within width, or else the first one at all.
        qsizetype chosen = -1;
        for (qsizetype r = next; r < cuts.size() && cuts[r].start - rowStart <= width; ++r)
            chosen = r;
        if (chosen < 0)
            chosen = next;
        if (chosen >= cuts.size()) {
            rows.append(text.mid(rowStart));
            break;
        }
        rows.append(text.mid(rowStart, cuts[chosen].start - rowStart));
        rowStart = cuts[chosen].end;
        next = chosen + 1;
    }
    return rows;
}

QString filterTokenTooLong(const QString &filter, int width)
{
    const QString text = filter.trimmed();
    qsizetype tokenStart = 0;
    for (const CutPlace &cut : cutPlaces(text)) {
        if (cut.start - tokenStart > width)
            return text.mid(tokenStart, cut.start - tokenStart);
        tokenStart = cut.end;
    }
    if (text.size() - tokenStart > width)
        return text.mid(tokenStart);
    return QString();
}
