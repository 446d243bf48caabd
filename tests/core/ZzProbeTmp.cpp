/*
 * Checks each processor parameter for round-trip stability between its real range and 0..1. For
 * the default value and 19,999 seeded random normalised points, it applies the round trip four
 * times. It counts values that the first trip moves and values still changing at the fourth, then
 * prints the totals.
 */
#include <gtest/gtest.h>
#include "core/BraxProcessor.h"
#include "core/Parameters.h"
TEST (Probe, G)
{
    BraxProcessor p;
    int notIdem = 0, cyc = 0, total = 0;
    for (auto* q : p.getParameters())
    {
        auto* r = dynamic_cast<juce::RangedAudioParameter*> (q);
        juce::Random rng (1);
        for (int i = 0; i < 20000; ++i)
        {
            float n = i == 0 ? r->getDefaultValue() : rng.nextFloat();
            float x = r->convertFrom0to1 (n);
            auto g = [&] (float v) { return r->convertFrom0to1 (r->convertTo0to1 (v)); };
            ++total;
            float x1 = g (x), x2 = g (x1), x3 = g (x2), x4 = g(x3);
            if (x1 != x) ++notIdem;
            if (x4 != x3) { ++cyc; if (cyc < 5) printf ("%s %.9g %.9g %.9g %.9g %.9g\n", r->getParameterID().toRawUTF8(), x, x1, x2, x3, x4); }
        }
    }
    printf ("total %d notIdem %d cycle %d\n", total, notIdem, cyc);
}
