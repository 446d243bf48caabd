#pragma once
#include <juce_core/juce_core.h>

#include <functional>
#include <vector>

/** Everything the product hands to the desktop (web pages, the manual, folders) goes
    through here. The desktop's opener, xdg-open, is started as a child process with an
    argument list, never through a shell, and only with targets checked first:
    web addresses must be https with a plain set of characters; files and folders must
    exist and are opened with the desktop's handler for their type, never run. */
namespace ulmo
{
/** True for an address that may be handed to the browser: "https://" (any case) and a host,
    at most 2048 characters, all of them from RFC 3986 (letters, digits, - . _ ~ : / ? # [ ]
    @ ! & * + , = and %HH escapes), less the ones that mean something to a shell:
    quotes, $, ( ), ; and backticks. No spaces, no control or non-ASCII characters. */
bool isSafeWebAddress (const juce::String& address);

/** Opens a safe https address in the user's browser. False when refused or not started. */
bool openWebAddress (const juce::String& address);

/** Opens an existing file with the application the desktop uses for its type. False for
    a missing file, a folder, or when nothing could be started. */
bool openFile (const juce::File& file);

/** Shows an existing folder in the file manager. False when it is not a folder. */
bool openFolder (const juce::File& folder);

/** Shows the folder that holds a file or folder. */
bool showInFolder (const juce::File& fileOrFolder);

/** The argument list that opens a checked target: { "xdg-open", target }. */
juce::StringArray openerArguments (const juce::String& target);

/** Runs an argument list and says whether it was started. */
using LaunchFunction = std::function<bool (const juce::StringArray& arguments)>;

/** Replaces the process-wide launcher; an empty function puts the real one back (which
    starts arguments[0] from PATH as a child process, without a shell). Returns the
    launcher that was installed before. Tests use ScopedLaunchRecorder. */
LaunchFunction setLauncher (LaunchFunction launcher);

/** While it lives, every launch is recorded instead of run, and reports the given result. */
class ScopedLaunchRecorder
{
public:
    explicit ScopedLaunchRecorder (bool launchResult = true);
    ~ScopedLaunchRecorder();

    /** The argument lists seen so far, oldest first. */
    std::vector<juce::StringArray> launches() const;

    void setResult (bool launchResult);

private:
    struct State;
    std::shared_ptr<State> state;
    LaunchFunction previous;

    JUCE_DECLARE_NON_COPYABLE (ScopedLaunchRecorder)
};
} // namespace ulmo
