// No test of an interface test program reaches past 127.0.0.1: from the start, the update
// checker's fetch refuses every other address (tests that fetch install their own, equally
// bounded one, and put this kind back when they end).
#include "ulmo/online/FeedTestSupport.h"

namespace
{
struct OfflineChecker : ::testing::Environment
{
    void SetUp() override
    {
        using namespace ulmo::online;
        UpdateCheckerTestAccess::setFetch (UpdateChecker::instance(), [] (const juce::URL& url, const juce::String& body, int timeoutMs)
        {
            if (! url.toString (false).startsWith ("http://127.0.0.1:"))
                return juce::String();
            return httpRequest (url, body, timeoutMs);
        });
    }
};

[[maybe_unused]] const auto* const offline = ::testing::AddGlobalTestEnvironment (new OfflineChecker());
} // namespace
