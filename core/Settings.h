#pragma once
#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include <functional>
#include <memory>

/** The one per-user settings file, shared by every plug-in instance in the process.

    Readers call getValue / getBoolValue on file() with the default listed below. Writers
    go through setValue or update: other processes (a second host, hosts that run
    plug-ins in processes of their own) write the same file, so a change is made under
    an inter-process lock on a freshly reloaded copy and written at once.
*/
namespace ulmo::settings
{
/** Every key the product reads or writes. Keys are case-sensitive. */
namespace key
{
    inline constexpr const char* tooltips          = "tooltips";          // bool, default true
    inline constexpr const char* presetKeepOpen    = "presetKeepOpen";    // bool, default false
    inline constexpr const char* showHiddenPresets = "showHiddenPresets"; // bool, default false
    inline constexpr const char* hiddenPresets     = "hiddenPresets";     // list of factory preset names, default empty
    inline constexpr const char* recentPresets     = "recentPresets";     // list of preset keys, newest first, default empty
    inline constexpr const char* checkForUpdates   = "checkForUpdates";   // bool, default true
    inline constexpr const char* lastUpdateCheck   = "lastUpdateCheck";   // int64 ms since 1970 as text, default "0"
    inline constexpr const char* updateUrl         = "updateUrl";         // text, default defaultUpdateUrl()
    inline constexpr const char* criticalShownPrefix = "criticalShown_";  // + version: bool, default false
} // namespace key

/** Defaults a reader assumes when a key is absent. */
namespace defaults
{
    inline constexpr bool tooltips          = true;
    inline constexpr bool presetKeepOpen    = false;
    inline constexpr bool showHiddenPresets = false;
    inline constexpr bool checkForUpdates   = true;
    inline constexpr juce::int64 lastUpdateCheck = 0;
    inline constexpr bool criticalShown     = false;
} // namespace defaults

/** The maker's update feed: the company web site + "updates/brax.json". */
juce::String defaultUpdateUrl();

/** The options the settings file is opened with. */
juce::PropertiesFile::Options options();

/** The folder that holds the settings file: $XDG_CONFIG_HOME (default ~/.config)
    / "Ulmo DSP" / "BRAX TX9". The log lives in its sub-folder "logs". */
juce::File settingsFolder();

/** settingsFolder() / "settings.xml". */
juce::File settingsFile();

/** A new, unshared settings object over settingsFile() (loaded when the file exists).
    The product uses file(); this is for tools and tests that need a second reader. */
std::unique_ptr<juce::PropertiesFile> openStore();

/** The shared settings object, created (and loaded) on first use; never null. The
    returned pointer keeps the object alive, even across a concurrent release. */
std::shared_ptr<juce::PropertiesFile> file();

/** Applies a change to the shared object: under the store's inter-process lock the file
    is reloaded, change runs on it (a read-modify-write sees every other process's last
    write) and the result is saved before the lock is left. */
void update (const std::function<void (juce::PropertiesFile&)>& change);

/** Releases the shared settings object when the framework's GUI side shuts down;
    the next call of file() loads the file again. */
class Releaser : public juce::DeletedAtShutdown
{
public:
    Releaser() = default;
    ~Releaser() override;

    JUCE_DECLARE_NON_COPYABLE (Releaser)
};

/** A stored list text split into entries; LF, CR and CR LF all end an entry.
    Empty entries are kept (callers drop them where their list forbids them). */
juce::StringArray splitLines (const juce::String& text);

/** Entries joined with "\n", the form lists are stored in. */
juce::String joinLines (const juce::StringArray& lines);

/** Typed readers for the keys above, each with its listed default. */
bool getBool (const juce::String& keyName, bool defaultValue);
juce::String updateUrl();
juce::int64 lastUpdateCheck();

/** One value set through update(). */
void setValue (const juce::String& keyName, const juce::var& value);
} // namespace ulmo::settings
