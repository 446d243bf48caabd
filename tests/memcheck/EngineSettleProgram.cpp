// Drives a stereo engine, made with `new` and so over memory nobody has written, into the
// silence shortcut, out of it with one click and into it again, at each factor the shortcut
// runs at (2x and 1x, each a fresh engine); exits with 1 when it does not settle where it
// should. Run under valgrind's memcheck by the test suite.

#include <cstdio>
#include <memory>
#include <vector>

#include "CompressorEngine.h"
#include "dsp/DspTestSupport.h"

namespace
{
constexpr int kBlock = 256;

// Runs the buffers through the engine in blocks. Returns the sample position after which
// the engine has stayed settled to the end, or -1 when it is not settled at the end.
int run (CompressorEngine& engine, const EngineParams& p, std::vector<float>& l, std::vector<float>& r)
{
    int settledFrom = -1;
    for (int pos = 0; pos < (int) l.size(); pos += kBlock)
    {
        const int len = std::min (kBlock, (int) l.size() - pos);
        float* ch[2] = { l.data() + pos, r.data() + pos };
        engine.setParams (p);
        engine.process (ch, 2, len, false, nullptr, 0);
        if (! engine.isSettled())
            settledFrom = -1;
        else if (settledFrom < 0)
            settledFrom = pos + len;
    }
    return settledFrom;
}

// One fresh engine at the factor through silence, a click and silence again. Returns 0
// when it settled both times.
int settleAtFactor (int factor)
{
    EngineParams p;   // the defaults, at the factor given
    p.oversampling = factor;
    p.colour = 1;
    p.scHpfHz = 80.0f;

    std::unique_ptr<CompressorEngine> engine (new CompressorEngine);
    engine->prepare (48000.0, kBlock);
    engine->setParams (p);

    std::vector<float> l (24000, 0.0f), r (24000, 0.0f);
    const int first = run (*engine, p, l, r);
    if (first < 0)
    {
        std::fprintf (stderr, "%dx: a fresh engine did not settle on silence\n", factor);
        return 1;
    }

    std::vector<float> l2 (48000 * 4, 0.0f), r2 (l2.size(), 0.0f);
    l2[100] = 1e-3f;
    const int again = run (*engine, p, l2, r2);
    if (again < 0)
    {
        std::fprintf (stderr, "%dx: the engine did not settle again after a click\n", factor);
        return 1;
    }
    std::printf ("%dx: settled after %d samples of silence; after a click, settled again after %d\n", factor,
                 first, again);
    return 0;
}
} // namespace

int main()
{
    ScopedFlushDenormals ftz;
    int failed = 0;
    for (const int factor : { 2, 1 })
        failed |= settleAtFactor (factor);
    return failed;
}
