#include "ratewindow.h"

#include <algorithm>

namespace {

// How much slower a window must be than the one before to count as falling.
constexpr double slowerShare = 0.95;

} // namespace

void RateWindow::clear()
{
    samples.clear();
    falling = false;
    lastJudgedMs = -1;
}

void RateWindow::add(qint64 elapsedMs, quint64 rows)
{
    if (!samples.empty() && elapsedMs <= samples.back().ms) {
        samples.back().rows = rows;
        return;
    }
    samples.push_back({elapsedMs, rows});
    // two windows back are enough to judge the trend
    while (samples.size() > 2 && samples[1].ms <= elapsedMs - 2 * window)
        samples.pop_front();
    judgeTrend();
}

double RateWindow::rateBetween(qint64 fromMs, qint64 toMs) const
{
    if (samples.empty() || samples.front().ms > fromMs)
        return -1.0;
    // the last sample at or before each end
    auto at = [this](qint64 ms) {
        auto it = std::upper_bound(samples.begin(), samples.end(), ms,
                                   [](qint64 t, const Sample &s) { return t < s.ms; });
        return *(it - 1);
    };
    const Sample a = at(fromMs);
    const Sample b = at(toMs);
    if (b.ms <= a.ms)
        return -1.0;
    return double(b.rows - a.rows) * 1000.0 / double(b.ms - a.ms);
}

double RateWindow::recentRate() const
{
    if (samples.empty())
        return -1.0;
    const qint64 now = samples.back().ms;
    return rateBetween(now - window, now);
}

void RateWindow::judgeTrend()
{
    const qint64 now = samples.back().ms;
    // once a window: the windows judged do not overlap
    if (lastJudgedMs >= 0 && now - lastJudgedMs < window)
        return;
    const double recent = rateBetween(now - window, now);
    const double before = rateBetween(now - 2 * window, now - window);
    if (recent < 0.0 || before <= 0.0)
        return;
    lastJudgedMs = now;
    falling = recent < before * slowerShare;
}

qint64 RateWindow::msLeft(qint64 total, qint64 nowMs) const
{
    // no figure before the trend is known: a run's first seconds are often its fastest
    if (samples.empty() || total <= 0 || lastJudgedMs < 0 || falling ||
        nowMs - samples.back().ms > window)
        return -1;
    const quint64 rows = samples.back().rows;
    if (rows >= quint64(total))
        return -1;
    const double rate = recentRate();
    if (rate <= 0.0)
        return -1;
    const qint64 sinceLast = nowMs - samples.back().ms;
    return std::max<qint64>(0, qint64(double(quint64(total) - rows) * 1000.0 / rate) - sinceLast);
}
