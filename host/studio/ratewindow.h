#pragma once

#include <QtGlobal>

#include <deque>

// The recent rate of a run, from a moving window of (time, rows) samples, and the time left
// that it gives. A rate that keeps falling (row-number paging scans the skipped rows again for
// every block) gives no estimate: any figure from it would be too optimistic.
class RateWindow
{
public:
    // `windowMs`: the span of the recent rate.
    explicit RateWindow(qint64 windowMs = 2000) : window(windowMs) {}

    void clear();
    // Samples come in time order: best the moment the last of `rows` came, so that the time
    // between samples is exact whatever the size of the blocks.
    void add(qint64 elapsedMs, quint64 rows);
    // Rows a second over the last window; negative until a window has passed.
    double recentRate() const;
    // True while the rate of the last window judged is clearly below that of the window before.
    bool isFalling() const { return falling; }
    // Milliseconds left at `nowMs` to reach `total`, or -1 when there is no honest estimate
    // (too early, a falling rate, or no row for a window's time).
    qint64 msLeft(qint64 total, qint64 nowMs) const;

private:
    struct Sample
    {
        qint64 ms;
        quint64 rows;
    };
    // Rows a second between the samples nearest to `fromMs` and `toMs`; negative if unknown.
    double rateBetween(qint64 fromMs, qint64 toMs) const;
    void judgeTrend();

    const qint64 window;
    std::deque<Sample> samples;
    bool falling = false;
    qint64 lastJudgedMs = -1;
};
