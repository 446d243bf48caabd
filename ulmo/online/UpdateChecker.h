#pragma once
#include <juce_core/juce_core.h>
#include <juce_cryptography/juce_cryptography.h>
#include <juce_events/juce_events.h>

#include "ulmo/online/HttpRequest.h"
#include "ulmo/online/JobSlots.h"

#include <atomic>
#include <mutex>

namespace ulmo::online
{

/** One answer of the update feed. */
struct UpdateInfo
{
    juce::String latest;      // newest version, from "latest"
    juce::String released;    // release date text, from "released"
    juce::String download;    // this platform's download address, from "download"
    juce::StringArray notes;  // release notes, one per element of "notes"
    bool critical = false;    // from "critical"

    /** True when download begins with "https://" (any letter case) and has more after it. */
    bool hasHttpsDownload() const;

    void swapWith (UpdateInfo& other) noexcept;
};

/** The product's name as the feed must give it. */
inline constexpr const char* feedProductName = "BRAX TX9";

/** The product's own version, compared with the feed's "latest". */
inline constexpr const char* productVersion = "1.0.1";

/** The member of the feed's "download" object that holds this platform's address. */
juce::String downloadPlatformKey();

/** The most release notes taken from one answer; further notes are ignored. */
constexpr int maxNotes = 32;

/** The feed fetch's time-out. */
constexpr int feedTimeoutMs = 5000;

/** An automatic check waits this long after the last fetch began. */
constexpr juce::int64 autoCheckIntervalMs = 86400000;

/** The process-wide update checker: fetches the signed feed on the update job slot and
    keeps the answer. Listeners get a change message on the message thread after every run. */
class UpdateChecker : public juce::ChangeBroadcaster
{
public:
    enum State : int
    {
        notChecked      = 0, // nothing fetched in this process yet
        upToDate        = 1, // the last fetch offered no newer version
        updateAvailable = 2, // the last fetch offered a newer version
        failed          = 3  // the last fetch gave no verified feed for this product
    };

    ~UpdateChecker() override;

    static UpdateChecker& instance();

    /** The automatic check: once per process, at most once per 24 hours, when enabled. */
    void checkIfDue();

    /** A check that ignores the 24-hour rule and the setting. */
    void checkNow();

    /** The worker body; returns whether an update is available afterwards. */
    bool runCheck (bool force);

    bool isUpdateAvailable() const;
    UpdateInfo latestInfo() const;

    /** True once per announced critical version (remembered in the settings file). */
    bool takeCriticalAlert();

    State getState() const noexcept { return (State) state.load(); }
    bool hasAutoCheckStarted() const noexcept { return autoCheckStarted.load(); }

private:
    UpdateChecker();

    /** Tests reach the fetch function and the feed key through this; the product never does. */
    friend struct UpdateCheckerTestAccess;

    JobStart startCheckJob (bool force);

    FetchFunction fetch;
    juce::RSAKey feedKey;
    juce::String currentVersion;

    mutable std::mutex mutex;
    UpdateInfo info;
    bool updateAvailableFlag = false;

    std::atomic<bool> autoCheckStarted { false };
    std::atomic<std::int32_t> state { notChecked };

    JUCE_DECLARE_NON_COPYABLE (UpdateChecker)
};

/** The setting "checkForUpdates" (default true). */
bool checkForUpdatesEnabled();

/** Writes "checkForUpdates" and saves the settings file. */
void setCheckForUpdates (bool enabled);

/** -1, 0 or 1 as dotted version a is older than, equal to or newer than b. */
int compareVersions (const juce::String& a, const juce::String& b);

/** True for a feed address the checker may fetch: https with a host, or http on the
    loopback interface. */
bool isAcceptableFeedAddress (const juce::String& address);

} // namespace ulmo::online
