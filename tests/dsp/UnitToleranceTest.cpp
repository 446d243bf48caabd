/*
 * Checks the per-unit tolerance set returned by unitTolerance. Four unit numbers return fixed rows
 * exactly, and every other unit is derived from a hash. A hashed set must be identical on repeated
 * calls, must keep each field inside its own bound, and must share hash values with the
 * neighbouring unit.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "UnitTolerance.h"

namespace
{
// Compares all eight fields in a fixed order: threshold, output, drive and timing, each left then
// right. A tolerance of 0 demands exact equality.
void expectSet (const UnitTolerance& t, const float (&v)[8], float tol)
{
    EXPECT_NEAR (t.thresholdOffsetL, v[0], tol);
    EXPECT_NEAR (t.thresholdOffsetR, v[1], tol);
    EXPECT_NEAR (t.outputOffsetL, v[2], tol);
    EXPECT_NEAR (t.outputOffsetR, v[3], tol);
    EXPECT_NEAR (t.driveFactorL, v[4], tol);
    EXPECT_NEAR (t.driveFactorR, v[5], tol);
    EXPECT_NEAR (t.timingFactorL, v[6], tol);
    EXPECT_NEAR (t.timingFactorR, v[7], tol);
}
} // namespace

TEST (UnitTolerance, FixedUnitsReturnTheirRowsExactly)
{
    struct Row { unsigned unit; float v[8]; };
    const Row rows[] = {
        { 101, { 0, 0, 0, 0, 1, 1, 1, 1 } },
        { 412, { 0.15f, -0.1f, 0, 0, 1.02f, 0.98f, 1.03f, 0.97f } },
        { 733, { -0.3f, 0, 0.1f, 0, 1.25f, 1, 1, 1 } },
        { 1104, { 0.2f, -0.05f, 0, 0, 1.3f, 1.35f, 1.25f, 1.2f } },
    };
    for (const auto& r : rows)
        expectSet (unitTolerance (r.unit), r.v, 0.0f);
}

// The reference values are written to five decimals, so the 1e-5 tolerance only absorbs rounding
// of those literals.
TEST (UnitTolerance, HashedUnitOneMatchesItsReferenceSet)
{
    //                thrL      thrR     outL      outR      driveL   driveR   timeL    timeR
    const float v[8] = { -0.13117f, 0.17823f, -0.06307f, -0.00454f, 0.97564f, 1.04134f, 0.97397f, 0.98772f };
    expectSet (unitTolerance (1), v, 1e-5f);
}

TEST (UnitTolerance, HashedUnitsAreBoundedReproducibleAndOverlapTheirNeighbours)
{
    const unsigned units[] = { 0u, 1u, 2u, 100u, 413u, 5000u, 9999u, 0xffffffffu };
    for (unsigned u : units)
    {
        const UnitTolerance a = unitTolerance (u), b = unitTolerance (u);
        // Comparing the raw bytes of two calls shows that the result depends on the unit alone,
        // with no state carried between calls.
        EXPECT_EQ (0, std::memcmp (&a, &b, sizeof a));
        for (float f : { a.driveFactorL, a.driveFactorR, a.timingFactorL, a.timingFactorR })
        {
            EXPECT_GE (f, 0.94f);
            EXPECT_LE (f, 1.06f);
        }
        for (float t : { a.thresholdOffsetL, a.thresholdOffsetR })
            EXPECT_LE (std::abs (t), 0.25f);
        for (float o : { a.outputOffsetL, a.outputOffsetR })
            EXPECT_LE (std::abs (o), 0.08f);

        // Seed k of unit u is seed k - 1 of unit u + 1: the next unit's thrL comes from
        // the same hash value as this unit's outL.
        const unsigned next = u + 1u;
        // Fixed units return their rows instead of hashed values, so no chaining can be expected
        // into them.
        if (next == 101u || next == 412u || next == 733u || next == 1104u)
            continue;
        // Dividing each field by its bound strips the field's scale, so both sides become the
        // shared hash value. For 0xffffffff, next wraps to 0 in unsigned arithmetic, which checks
        // that the chain continues across the wrap.
        EXPECT_NEAR (unitTolerance (next).thresholdOffsetL / 0.25f, a.outputOffsetL / 0.08f, 1e-6f);
    }
}
