#pragma once
// Waiting in tests that run the framework's message loop: for a state (a window shown, the
// focus moved, a message arrived), never for a fixed time.
#include <juce_events/juce_events.h>

#include "tests/support/WaitLimit.h"

namespace brax::testsupport
{
/** Runs the message loop until the condition holds or the limit has passed; returns the
    condition. The condition is checked first, so a state already reached costs nothing. */
template <typename Condition>
bool pumpUntil (Condition&& condition, int limitMs = waitLimitMs)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + limitMs;
    while (! condition())
    {
        if (juce::Time::getMillisecondCounterHiRes() >= end)
            return condition();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    }
    return true;
}
} // namespace brax::testsupport
