#pragma once
// Shared by the online tests: a key pair made at run time, signed feeds, and the checker's
// test seam (its fetch function and feed key).
#include <gtest/gtest.h>

#include "core/Settings.h"
#include "ulmo/online/HttpRequest.h"
#include "ulmo/online/SignedJson.h"
#include "ulmo/online/UpdateChecker.h"

#include <atomic>
#include <mutex>

namespace ulmo::online
{
struct UpdateCheckerTestAccess
{
    static void setFetch (UpdateChecker& c, FetchFunction f) { c.fetch = std::move (f); }
    static void setFeedKey (UpdateChecker& c, const juce::RSAKey& key) { c.feedKey = key; }

    /** Forgets what this process has learned, as a later process would start. */
    static void startAsNewProcess (UpdateChecker& c)
    {
        {
            const std::lock_guard<std::mutex> lock (c.mutex);
            c.info = {};
            c.updateAvailableFlag = false;
        }
        c.state = UpdateChecker::notChecked;
        c.autoCheckStarted = false;

        // The settings object is released and read again from disk.
        delete new ulmo::settings::Releaser();
    }
};
} // namespace ulmo::online

namespace feedtest
{
struct TestKeys
{
    juce::RSAKey publicKey, privateKey;
};

/** One key pair per test process, made at run time. */
inline const TestKeys& keys()
{
    static const TestKeys k = []
    {
        TestKeys made;
        juce::RSAKey::createKeyPair (made.publicKey, made.privateKey, 1024);
        return made;
    }();
    return k;
}

/** The feed object as text (members in the order given), signed with the test key. */
inline std::string signedFeed (const juce::String& json, const juce::RSAKey& privateKey = keys().privateKey)
{
    auto parsed = juce::JSON::parse (json);
    parsed.getDynamicObject()->setProperty ("sig", ulmo::online::signJsonObject (parsed, privateKey));
    return juce::JSON::toString (parsed, false).toStdString(); // the framework's multi-line form
}

inline juce::String feedJson (const juce::String& latest, bool critical = false,
                              const juce::String& product = "BRAX TX9")
{
    return "{\"product\": \"" + product + "\", \"latest\": \"" + latest
         + "\", \"released\": \"2026-12-01\", \"notes\": [\"Faster meters\", \"Fixes\"],"
           " \"download\": {\"win\": \"https://example.invalid/win.exe\", \"linux\": \"https://example.invalid/brax.tar.gz\"},"
           " \"critical\": " + juce::String (critical ? "true" : "false") + "}";
}

/** Points the checker at the test key and a fetch that refuses anything but 127.0.0.1. */
struct CheckerOnTestKey
{
    explicit CheckerOnTestKey (ulmo::online::UpdateChecker& c = ulmo::online::UpdateChecker::instance())
        : checker (c)
    {
        using Access = ulmo::online::UpdateCheckerTestAccess;
        Access::startAsNewProcess (checker);
        Access::setFeedKey (checker, keys().publicKey);
        Access::setFetch (checker, [this] (const juce::URL& url, const juce::String& body, int timeoutMs)
        {
            ++fetches;
            if (! url.toString (false).startsWith ("http://127.0.0.1:"))
            {
                ADD_FAILURE() << "a test fetch left this machine: " << url.toString (false);
                return juce::String();
            }
            return ulmo::online::httpRequest (url, body, timeoutMs);
        });
    }

    ~CheckerOnTestKey()
    {
        ulmo::online::UpdateCheckerTestAccess::setFetch (checker, [] (const juce::URL&, const juce::String&, int)
        {
            return juce::String();
        });
    }

    ulmo::online::UpdateChecker& checker;
    std::atomic<int> fetches { 0 };
};
} // namespace feedtest
