/*
 * Opens web addresses, files and folders by starting the desktop opener as a child process. Each
 * request is checked first: addresses must be https with a limited character set, and paths must
 * be absolute and exist. Then it goes through launch(), which uses an installed launcher if there
 * is one, else launchChild. Started children belong to a singleton reaper that polls on a timer
 * until they exit. ScopedLaunchRecorder installs a recording launcher for its lifetime and then
 * restores the previous one.
 */
#include "ulmo/ui/SystemOpener.h"

#include <juce_events/juce_events.h>

#include <algorithm>

#include <mutex>

namespace ulmo
{
namespace
{
/** Keeps started openers until they finish, so each one is reaped and none is left as
    a zombie in the host's process. xdg-open returns as soon as it has handed over. */
class ChildReaper : private juce::Timer
{
public:
    // A function-local static: created on first use, and one reaper is shared by every launch.
    static ChildReaper& get()
    {
        static ChildReaper reaper;
        return reaper;
    }

    // The lock is needed because add may run on any thread while the timer reaps on the message
    // thread. Reaping at once drops children that have already finished, and the timer starts only
    // if some are still running.
    void add (std::unique_ptr<juce::ChildProcess> child)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        children.push_back (std::move (child));
        reapFinished();

        if (! children.empty() && ! isTimerRunning())
            startTimer (500);
    }

private:
    std::mutex mutex;
    std::vector<std::unique_ptr<juce::ChildProcess>> children;

    // Both callers lock the mutex before calling this.
    void reapFinished()
    {
        // isRunning() waits for a finished child without blocking.
        children.erase (std::remove_if (children.begin(), children.end(),
                                        [] (const auto& child) { return ! child->isRunning(); }),
                        children.end());
    }

    // Stops once nothing is left, so an idle timer does not keep firing; add restarts it.
    void timerCallback() override
    {
        const std::lock_guard<std::mutex> lock (mutex);
        reapFinished();
        if (children.empty())
            stopTimer();
    }
};

// Only absolute PATH entries count, so relative or empty entries never let the working directory
// decide. When PATH is unset, the default list is used.
bool isOnPath (const juce::String& program)
{
    const auto path = juce::SystemStats::getEnvironmentVariable ("PATH", "/usr/local/bin:/usr/bin:/bin");

    for (const auto& dir : juce::StringArray::fromTokens (path, ":", {}))
        if (dir.startsWithChar ('/'))
            if (const auto candidate = juce::File (dir).getChildFile (program);
                candidate.existsAsFile() && candidate.hasReadAccess())
                return true;

    return false;
}

bool launchChild (const juce::StringArray& arguments)
{
    // Rejects an empty list, any empty argument, and a program not found on PATH.
    if (arguments.isEmpty() || arguments.contains ({}) || ! isOnPath (arguments[0]))
        return false;

    auto child = std::make_unique<juce::ChildProcess>();

    // No stream flags: the child's output goes to /dev/null and no pipe can fill up.
    if (! child->start (arguments, 0))
        return false;

    // The reaper now owns the child until it exits.
    ChildReaper::get().add (std::move (child));
    return true;
}

// Guards installedLauncher.
std::mutex launcherMutex;
LaunchFunction installedLauncher; // empty: launchChild

bool launch (const juce::StringArray& arguments)
{
    // The launcher is copied under the lock and called outside it, so a launcher that calls
    // setLauncher does not deadlock on the non-recursive mutex.
    LaunchFunction launcher;
    {
        const std::lock_guard<std::mutex> lock (launcherMutex);
        launcher = installedLauncher;
    }
    return launcher ? launcher (arguments) : launchChild (arguments);
}

bool isHexDigit (juce::juce_wchar c) noexcept
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool isAllowedUrlCharacter (juce::juce_wchar c) noexcept
{
    // Rejects control characters, space, DEL and anything outside ASCII.
    if (c <= 32 || c >= 127)
        return false;

    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;

    // RFC 3986 unreserved, gen-delims and the sub-delims a shell does not treat specially.
    for (const auto* allowed = "-._~:/?#[]@!&*+,="; *allowed != 0; ++allowed)
        if (c == (juce::juce_wchar) *allowed)
            return true;

    return false;
}
} // namespace

bool isSafeWebAddress (const juce::String& address)
{
    if (address.length() > 2048 || ! address.startsWithIgnoreCase ("https://"))
        return false;

    const auto text = address.toUTF32();
    const auto length = (int) text.length();

    for (int i = 0; i < length; ++i)
    {
        const auto c = text[i];

        if (c == '%')
        {
            // Exactly two hex digits must follow, and they are skipped so they are not checked
            // again as plain characters.
            if (i + 2 >= length || ! isHexDigit (text[i + 1]) || ! isHexDigit (text[i + 2]))
                return false;
            i += 2;
        }
        else if (! isAllowedUrlCharacter (c))
        {
            return false;
        }
    }

    // A host must follow the scheme, and it may not look like an option.
    const auto rest = address.substring (8);
    const auto host = rest.upToFirstOccurrenceOf ("/", false, false)
                          .upToFirstOccurrenceOf ("?", false, false)
                          .upToFirstOccurrenceOf ("#", false, false)
                          .fromLastOccurrenceOf ("@", false, false);
    return host.isNotEmpty() && ! host.startsWithChar ('-') && ! host.startsWithChar (':');
}

juce::StringArray openerArguments (const juce::String& target)
{
    // The target is its own argument, and no shell sees it.
    return { "xdg-open", target };
}

bool openWebAddress (const juce::String& address)
{
    return isSafeWebAddress (address) && launch (openerArguments (address));
}

bool openFile (const juce::File& file)
{
    const auto path = file.getFullPathName();
    // Only absolute paths to existing regular files are opened.
    return path.startsWithChar ('/') && file.existsAsFile() && launch (openerArguments (path));
}

bool openFolder (const juce::File& folder)
{
    const auto path = folder.getFullPathName();
    return path.startsWithChar ('/') && folder.isDirectory() && launch (openerArguments (path));
}

bool showInFolder (const juce::File& fileOrFolder)
{
    // Opens the containing folder; the item itself is not selected.
    return fileOrFolder.exists() && openFolder (fileOrFolder.getParentDirectory());
}

// Returns the previous launcher so it can be put back; installing an empty one restores
// launchChild.
LaunchFunction setLauncher (LaunchFunction launcher)
{
    const std::lock_guard<std::mutex> lock (launcherMutex);
    std::swap (installedLauncher, launcher);
    return launcher;
}

//==============================================================================
struct ScopedLaunchRecorder::State
{
    // The State is shared so that a copy of the launcher taken by launch() keeps it alive, even if
    // the recorder is destroyed mid-call.
    mutable std::mutex mutex;
    std::vector<juce::StringArray> launches;
    bool result = true;
};

ScopedLaunchRecorder::ScopedLaunchRecorder (bool launchResult)
    : state (std::make_shared<State>())
{
    state->result = launchResult;
    previous = setLauncher ([s = state] (const juce::StringArray& arguments)
    {
        const std::lock_guard<std::mutex> lock (s->mutex);
        s->launches.push_back (arguments);
        return s->result;
    });
}

// Recorders must be destroyed in reverse order of creation for the right launcher to come back.
ScopedLaunchRecorder::~ScopedLaunchRecorder()
{
    setLauncher (std::move (previous));
}

// Returns a copy taken under the lock.
std::vector<juce::StringArray> ScopedLaunchRecorder::launches() const
{
    const std::lock_guard<std::mutex> lock (state->mutex);
    return state->launches;
}

void ScopedLaunchRecorder::setResult (bool launchResult)
{
    const std::lock_guard<std::mutex> lock (state->mutex);
    state->result = launchResult;
}
} // namespace ulmo
