// The engine never allocates outside prepare(): every heap allocation made by this
// thread while a guard is armed is counted (global operator new replaced for the test
// executable; it counts nothing unless armed).

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "EngineTestRig.h"

namespace
{
thread_local bool countingArmed = false;
std::atomic<long> countedAllocations { 0 };

struct AllocationGuard
{
    AllocationGuard() { countedAllocations = 0; countingArmed = true; }
    ~AllocationGuard() { countingArmed = false; }
    long count() const { return countedAllocations.load(); }
};

void* allocate (std::size_t size)
{
    if (countingArmed)
        ++countedAllocations;
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
} // namespace

// The compiler declares the sized forms only with sized deallocation on (clang leaves it off),
// but libraries built with it on (the test framework) call them: declared here then.
#if ! __cpp_sized_deallocation
void operator delete (void* p, std::size_t) noexcept;
void operator delete[] (void* p, std::size_t) noexcept;
#endif

void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }

TEST (EngineAllocation, NoneInSetParamsOrProcess)
{
    EngineParams p = referenceParams (2);
    EngineRig rig (p, 48000.0, 256);

    auto L = noise (48000, 0.0, 21), R = noise (48000, -3.0, 22), S = noise (48000, -6.0, 23);
    std::vector<float> mono = L;

    // Every block changes something: factors, lookahead, M/S, ratio, unit, colours,
    // filters, sidechain, listen, delta, bypass, mono blocks and silence.
    const int factors[] = { 1, 2, 4, 8, 3 };
    const float lookaheads[] = { 0.0f, 1.0f, 2.0f, 5.0f };

    AllocationGuard guard;
    for (int b = 0; b < 48000 / 256; ++b)
    {
        EngineParams q = p;
        q.oversampling = factors[(b / 12) % 5];
        q.lookaheadMs = lookaheads[(b / 17) % 4];
        q.stereoMode = (b / 9) % 3;
        q.ratioIndex = (b / 5) % 8;
        q.allIn = (b / 7) % 2;
        q.softKnee = (b / 11) % 2;
        q.unit = 100 + b / 13;
        q.colour = (b / 6) % 3;
        q.lowCut = (b / 8) % 2;
        q.softClip = (b / 10) % 2;
        q.autoGain = (b / 14) % 2;
        q.wetLowDb = (float) ((b % 7) - 3);
        q.scHpfHz = (float) ((b % 4) * 50);
        q.scBand = (b / 3) % 2;
        q.scEqGainDb = (float) ((b % 5) - 2);
        q.extSidechain = (b / 15) % 2;
        q.scListen = (b / 40) % 2;
        q.delta = (b / 50) % 2;
        q.autoRelease = (b / 19) % 2;
        q.attackShape = (float) ((b % 3) - 1);
        rig.engine->setParams (q);

        float* ch[2] = { L.data() + b * 256, R.data() + b * 256 };
        const float* sc[2] = { S.data() + b * 256, S.data() + b * 256 };
        if (b % 16 == 5)
        {
            float* one[1] = { mono.data() + b * 256 };
            rig.engine->process (one, 1, 256, false, sc, 1);
        }
        else if (b % 16 == 9)
        {
            std::fill (ch[0], ch[0] + 256, 0.0f);
            std::fill (ch[1], ch[1] + 256, 0.0f);
            rig.engine->process (ch, 2, 256, false, nullptr, 0);
        }
        else
        {
            rig.engine->process (ch, 2, 256, (b / 20) % 2 == 1, sc, 2);
        }
    }
    EXPECT_EQ (guard.count(), 0);

    // The hook itself works. The replaceable allocation function is called directly: a
    // new-expression paired with its delete may be removed by the optimiser.
    void* volatile probe = ::operator new (sizeof (int));
    ::operator delete (probe);
    EXPECT_EQ (guard.count(), 1);
}
