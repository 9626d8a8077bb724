#pragma once

#include <QRandomGenerator>
#include <QtGlobal>

// The seed of a suite's random choices (stop moments, delays): ORVANTO_TEST_SEED repeats a run,
// otherwise each run draws its own. It is printed on first use, so a failing run names the seed
// that repeats it.
inline quint32 testSeed()
{
    static const quint32 seed = [] {
        bool given = false;
        const quint32 fromEnvironment = qEnvironmentVariable("ORVANTO_TEST_SEED").toUInt(&given);
        const quint32 chosen = given ? fromEnvironment : QRandomGenerator::system()->generate();
        qInfo("random seed %u (ORVANTO_TEST_SEED=%u repeats this run)", chosen, chosen);
        return chosen;
    }();
    return seed;
}
