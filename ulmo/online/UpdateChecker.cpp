/*
 * Runs the product's update check. On the update job slot's worker, it fetches the feed address
 * from the settings, verifies the signed answer, compares its "latest" with the product's version,
 * and stores the result under the mutex for the message thread to read. checkIfDue and checkNow
 * only start the job; runCheck does the work, and the job then posts a change message. The
 * settings file keeps the time of the last check and, for each critical version, whether its alert
 * was shown.
 */
#include "ulmo/online/UpdateChecker.h"

#include "core/Settings.h"
#include "ulmo/online/FeedKey.h"
#include "ulmo/online/JobSlots.h"
#include "ulmo/online/SignedJson.h"

#include <limits>

namespace ulmo::online
{
namespace
{
/** Decimal reading: leading blanks, an optional sign, digits up to the first other
    character; no digits read as 0; values beyond the type's range read as the nearest limit. */
template <typename IntType>
IntType readLeadingInteger (const juce::String& text)
{
    auto p = text.getCharPointer();

    while (! p.isEmpty() && juce::CharacterFunctions::isWhitespace (*p))
        ++p;

    bool negative = false;

    // The sign is read even when no digit follows, so "-" and "+" on their own give 0.
    if (*p == '-' || *p == '+')
    {
        negative = (*p == '-');
        ++p;
    }

    constexpr auto maxValue = std::numeric_limits<IntType>::max();
    constexpr auto minValue = std::numeric_limits<IntType>::min();
    IntType value = 0;

    for (; ! p.isEmpty() && *p >= '0' && *p <= '9'; ++p)
    {
        const auto digit = (IntType) (*p - '0');

        // The value is built with its sign as it grows, so the most negative value can be reached.
        // Each step saturates instead of overflowing: "99999999999" read as an int gives
        // 2147483647, and "-12" goes 0, -1, -12.
        if (negative)
            value = (value < (minValue + digit) / 10) ? minValue : (IntType) (value * 10 - digit);
        else
            value = (value > (maxValue - digit) / 10) ? maxValue : (IntType) (value * 10 + digit);
    }

    return value;
}

int readVersionPart (const juce::String& text)
{
    // Only the leading number of a part counts: "2rc1" gives 2 and "rc1" gives 0.
    return readLeadingInteger<int> (text);
}

UpdateInfo readInfo (const juce::var& feed)
{
    UpdateInfo i;
    i.latest = feed.getProperty ("latest", {}).toString();
    i.released = feed.getProperty ("released", {}).toString();
    i.critical = (bool) feed.getProperty ("critical", false);

    const auto download = feed.getProperty ("download", {});
    // Only this platform's member of the download object is read. A missing member leaves download
    // empty.
    if (download.isObject())
        i.download = download.getProperty (juce::Identifier (downloadPlatformKey()), {}).toString();

    // Notes past maxNotes are dropped. A note that is not a string is kept as the var's text.
    if (const auto* notes = feed.getProperty ("notes", {}).getArray())
        for (int n = 0; n < notes->size() && n < maxNotes; ++n)
            i.notes.add (notes->getReference (n).toString());

    return i;
}
} // namespace

//==============================================================================
bool UpdateInfo::hasHttpsDownload() const
{
    return download.startsWithIgnoreCase ("https://") && download.length() > 8;
}

void UpdateInfo::swapWith (UpdateInfo& other) noexcept
{
    latest.swapWith (other.latest);
    released.swapWith (other.released);
    download.swapWith (other.download);
    notes.swapWith (other.notes);
    std::swap (critical, other.critical);
}

juce::String downloadPlatformKey()
{
   #if JUCE_WINDOWS
    return "win";
   #elif JUCE_MAC
    return "mac";
   #else
    return "linux";
   #endif
}

//==============================================================================
UpdateChecker::UpdateChecker()
    : fetch (&httpRequest),
      feedKey (productFeedKey()),
      currentVersion (productVersion)
{
}

UpdateChecker::~UpdateChecker() = default;

UpdateChecker& UpdateChecker::instance()
{
    // The checker is built on first use and lives for the rest of the process, and the job lambdas
    // that capture this need it to.
    static UpdateChecker checker;
    return checker;
}

JobStart UpdateChecker::startCheckJob (bool force)
{
    // The work runs on the update slot's worker. If startJob refuses it, the lambda is dropped
    // unrun and no change message follows.
    return startJob (jobSlot (updateSlot), [this, force]
    {
        runCheck (force);
        // Listeners are told on the message thread after every run that completes, whatever its
        // outcome.
        juce::MessageManager::callAsync ([this] { sendChangeMessage(); });
    });
}

void UpdateChecker::checkIfDue()
{
    if (! checkForUpdatesEnabled())
        return;

    // The exchange lets only the first caller in the process go on, even when several editors call
    // this at the same time.
    if (autoCheckStarted.exchange (true))
        return;

    // A check already running stands for this one; a start refused while the jobs are
    // being stopped never ran, so a later editor may still start it.
    if (startCheckJob (false) == JobStart::stopping)
        autoCheckStarted = false;
}

void UpdateChecker::checkNow()
{
    startCheckJob (true);
}

bool UpdateChecker::runCheck (bool force)
{
    const auto now = juce::Time::currentTimeMillis();

    if (! force)
    {
        // A missing or unreadable stamp reads as 0, which is old enough to allow the check. A
        // stamp one hour old returns the stored answer without a fetch.
        const auto last = readLeadingInteger<juce::int64> (
            ulmo::settings::file()->getValue (ulmo::settings::key::lastUpdateCheck, "0"));

        // A stamp in the future (a clock that was wrong once) does not hold the check back.
        // (written so that no stamp, however far off, can overflow the subtraction)
        if (last <= now && last > now - autoCheckIntervalMs)
            return isUpdateAvailable();
    }

    // The stamp is written before the fetch, so a fetch that fails or is slow still counts as a
    // check for the next 24 hours.
    ulmo::settings::setValue (ulmo::settings::key::lastUpdateCheck, juce::String (now));

    const auto address = ulmo::settings::updateUrl();
    juce::String answer;

    // An address that is not acceptable leaves the answer empty. parseSignedJson refuses an empty
    // answer, so the run ends as failed.
    if (isAcceptableFeedAddress (address) && fetch)
        answer = fetch (juce::URL (address), {}, feedTimeoutMs);

    const auto feed = parseSignedJson (answer, feedKey);

    if (! feed.isObject() || feed.getProperty ("product", {}).toString() != feedProductName)
    {
        // A failed run changes only the state; the stored info and flag keep their last values.
        state.exchange (failed);
        return isUpdateAvailable();
    }

    auto answerInfo = readInfo (feed);
    // Versions are compared numerically part by part, so 1.0.10 in the feed is newer than 1.0.9.
    const bool available = answerInfo.latest.isNotEmpty() && compareVersions (answerInfo.latest, currentVersion) > 0;

    {
        const std::lock_guard<std::mutex> lock (mutex);
        updateAvailableFlag = available;
        // When nothing newer is offered, the stored info is reset, so latestInfo then returns an
        // empty answer.
        info = available ? std::move (answerInfo) : UpdateInfo();
    }

    state.exchange (available ? updateAvailable : upToDate);
    return available;
}

bool UpdateChecker::isUpdateAvailable() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return updateAvailableFlag;
}

UpdateInfo UpdateChecker::latestInfo() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return info;
}

bool UpdateChecker::takeCriticalAlert()
{
    UpdateInfo copy;
    bool available = false;

    {
        const std::lock_guard<std::mutex> lock (mutex);
        // The info is copied under the mutex, and the settings are touched only after the lock is
        // released.
        copy = info;
        available = updateAvailableFlag;
    }

    if (! available || ! copy.critical)
        return false;

    // The settings key is per version, so a new critical version alerts again even after an older
    // one was shown.
    const auto key = ulmo::settings::key::criticalShownPrefix + copy.latest;

    if (ulmo::settings::getBool (key, ulmo::settings::defaults::criticalShown))
        return false;

    ulmo::settings::setValue (key, true);
    return true;
}

//==============================================================================
bool checkForUpdatesEnabled()
{
    return ulmo::settings::getBool (ulmo::settings::key::checkForUpdates, ulmo::settings::defaults::checkForUpdates);
}

void setCheckForUpdates (bool enabled)
{
    ulmo::settings::setValue (ulmo::settings::key::checkForUpdates, enabled);
}

int compareVersions (const juce::String& a, const juce::String& b)
{
    juce::StringArray pa, pb;
    pa.addTokens (a.trim(), ".", {});
    pb.addTokens (b.trim(), ".", {});

    const int n = juce::jmax (pa.size(), pb.size());

    for (int i = 0; i < n; ++i)
    {
        // A missing part counts as 0, so "1.0" and "1.0.0" compare equal.
        const int x = i < pa.size() ? readVersionPart (pa[i]) : 0;
        const int y = i < pb.size() ? readVersionPart (pb[i]) : 0;

        if (x != y)
            return x < y ? -1 : 1;
    }

    return 0;
}

bool isAcceptableFeedAddress (const juce::String& address)
{
    const juce::URL url (address);
    // Local file addresses are refused before the scheme and host rules are checked.
    return ! url.isLocalFile() && isSecureOrLoopbackAddress (url);
}

} // namespace ulmo::online
