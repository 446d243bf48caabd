#include "CompressorEngine.h"

#include "EngineSupport.h"

#include <cstddef>
#include <type_traits>

// The block entry: sub-blocks, the silence shortcut and its settle snapshot.

using namespace engine;

//==============================================================================
float CompressorEngine::process (float* const* channels, int numChannels, int numSamples, bool bypassed,
                                 const float* const* sidechain, int numSidechainChannels)
{
    if (maxBlock == 0 || numChannels < 1 || channels == nullptr)
        return 0.0f;

    const int c = std::min (numChannels, 2);
    const int nsc = sidechain != nullptr ? std::max (0, std::min (numSidechainChannels, 2)) : 0;
    float result = 0.0f;

    for (int pos = 0; pos < numSamples;)
    {
        const int len = std::min (maxBlock, numSamples - pos);
        float* ch[2] = { channels[0] + pos, c > 1 ? channels[1] + pos : nullptr };
        const float* sc[2] = { nsc > 0 ? sidechain[0] + pos : nullptr, nsc > 1 ? sidechain[1] + pos : nullptr };
        gainReductionMax = 0.0f;

        bool settleCheck = false;
        bool skip = false;
        if (c == 2 && factor_ <= 2 && lookaheadSamples_ == 0 && ! (params.extSidechain && nsc > 0)
            && ! reconfigPending)
        {
            if (allExactZero (ch[0], len) && allExactZero (ch[1], len))
            {
                if (settled && sameEngineParams (params, snapshot.params) && bypassed == snapshot.bypassed)
                {
                    advanceSilent (len);
                    skip = true;
                }
                else
                {
                    captureSettleSnapshot (snapshot, bypassed);
                    settleCheck = true;
                }
            }
        }

        if (! skip)
        {
            processSubBlock (ch, c, len, bypassed, sc, nsc);
            settled = false;
            if (settleCheck)
            {
                if (allExactZero (ch[0], len) && allExactZero (ch[1], len))
                {
                    captureSettleSnapshot (snapshotCheck, bypassed);
                    settled = sameSettleSnapshot (snapshotCheck, snapshot);
                }
            }
        }

        result = std::max (result, gainReductionMax);
        pos += len;
    }
    return result;
}

namespace
{
// True when a silent step of the slot would take the idle shortcut and leave both states
// exactly as they are (the shortcut re-arms the hold and the attack shape, which a previous
// idle step has already done): every further silent step then returns 0 and changes nothing.
bool silentFixedPoint (const DetectorState st[2], const DetectorSlot& slot, float onsetGain) noexcept
{
    if (! (onsetGain > 0.0f))
        return false;
    for (int c = 0; c < 2; ++c)
    {
        const DetectorState& s = st[c];
        if (s.rmsPower != 0.0f || s.holdPeak != 0.0f || s.shapePhase != -1.0f
            || s.allInTarget != 0.0f || s.gr != 0.0f || s.memory != 0.0f || s.slamGr != 0.0f
            || s.progRaw != 0.0f || s.progFast != 0.0f || s.progSlow != 0.0f || s.progActivity != 0.0f
            || s.lastGr != 0.0f)
            return false;
        if (slot.pair.t[c].holdSamples > 0 && s.holdCount != slot.pair.t[c].holdSamples)
            return false;
    }
    return true;
}
} // namespace

void CompressorEngine::advanceSilent (int numSamples)
{
    const DetectorSlot& slot = slots[activeSlot];
    const float position = timingPosition();
    const float onset = computeCurveOnsetGain (curves, slot);
    float lastL = chains[0].lastGr, lastR = chains[1].lastGr;
    float mx = 0.0f;
    for (std::int64_t remaining = (std::int64_t) numSamples * factor_; remaining > 0;)
    {
        if (silentFixedPoint (states[activeSlot], slot, onset))
        {
            lastL = lastR = 0.0f;
            break;
        }
        const std::int64_t steps = std::min<std::int64_t> (remaining, kTimingGroup);
        mx = std::max (mx, advanceSilentSteps (states[activeSlot], slot, curves, position, onset,
                                               sm.imageLinkNow, steps, lastL, lastR));
        remaining -= steps;
    }
    gainReductionMax = std::max (gainReductionMax, mx);
    chains[0].lastGr = lastL;
    chains[1].lastGr = lastR;
}

namespace
{
// Two copies of a state record compared byte for byte, 32 bits at a time: equal when every
// word is identical and none reads as a float NaN (a NaN is never equal to anything; the
// upper word of a double NaN also reads as one). The records have no padding, so every
// byte compared is one the engine wrote, whatever the memory held before.
template <typename T>
bool sameStateBits (const T& a, const T& b) noexcept
{
    static_assert (std::is_trivially_copyable_v<T>, "state records are plain data");
    static_assert (sizeof (T) % sizeof (std::uint32_t) == 0, "state records are whole words");
    const auto* pa = reinterpret_cast<const unsigned char*> (&a);
    const auto* pb = reinterpret_cast<const unsigned char*> (&b);
    for (size_t i = 0; i < sizeof (T); i += sizeof (std::uint32_t))
    {
        std::uint32_t wa, wb;
        std::memcpy (&wa, pa + i, sizeof (wa));
        std::memcpy (&wb, pb + i, sizeof (wb));
        if (wa != wb || (wa & 0x7fffffffu) > 0x7f800000u)
            return false;
    }
    return true;
}

// Where the records compared whole would have padding, spare bytes fill it.
using ChainState = CompressorEngine::ChainState;
static_assert (offsetof (AdaaSaturator, spare) + sizeof (AdaaSaturator::spare) == offsetof (AdaaSaturator, xPrev)
                   && offsetof (ChainState, spare) + sizeof (ChainState::spare) == sizeof (ChainState)
                   && sizeof (CompressorEngine::Smoothed) % sizeof (float) == 0,
               "no padding in the records the silence shortcut compares byte for byte");
} // namespace

//==============================================================================
void CompressorEngine::captureSettleSnapshot (SettleSnapshot& s, bool bypassed) const
{
    for (int k = 0; k < 2; ++k)
        std::memcpy (&s.chains[k], &chains[k].state, sizeof (ChainState));
    s.values = sm;
    s.osBank = osBank;
    s.dryBank = dryBank;
    s.params = params;
    s.activeSlot = activeSlot;
    s.holdSamples = holdSamples;
    s.reconfigPending = reconfigPending;
    s.bypassed = bypassed;
}

bool CompressorEngine::sameSettleSnapshot (const SettleSnapshot& a, const SettleSnapshot& b) noexcept
{
    return sameStateBits (a.chains, b.chains) && sameStateBits (a.values, b.values)
        && samePolyphaseIirBank (a.osBank, b.osBank) && samePolyphaseIirBank (a.dryBank, b.dryBank)
        && sameEngineParams (a.params, b.params) && a.activeSlot == b.activeSlot
        && a.holdSamples == b.holdSamples && a.reconfigPending == b.reconfigPending
        && a.bypassed == b.bypassed;
}
