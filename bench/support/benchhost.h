#pragma once

#include <mainui.h>
#include <rowsink.h>

#include <cstdio>

// The host side of a benchmark run: rows are dropped and only errors are printed, so that
// neither weighs on the figures.
class DiscardingSink : public RowSink
{
public:
    void rowReady(int, const OneRow &) override {}
};

class SilentUI : public MainUIBackend
{
public:
    void log(int level, const QString &text) override
    {
        if (level == 1)
            std::fprintf(stderr, "error: %s\n", qPrintable(text));
    }
};
