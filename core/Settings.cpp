#include "core/Settings.h"

#include "ulmo/MakerSite.h"

#include <cstdlib>
#include <map>

namespace ulmo::settings
{
namespace
{
struct Store
{
    juce::CriticalSection lock;                    // creation and release of the object
    std::shared_ptr<juce::PropertiesFile> object;
    bool releaserRegistered = false;
    juce::CriticalSection changeLock;              // one change at a time in this process
};

Store& store()
{
    static Store instance;
    return instance;
}

// The lock between processes: a lock file named after the settings file (the framework
// keeps it in /var/tmp or /tmp), so users and configuration folders never share one.
juce::InterProcessLock& processLockFor (const juce::File& settings)
{
    static juce::CriticalSection guard;
    static std::map<juce::String, std::unique_ptr<juce::InterProcessLock>> locks;
    const juce::ScopedLock sl (guard);
    auto& lock = locks[settings.getFullPathName()];
    if (lock == nullptr)
        lock = std::make_unique<juce::InterProcessLock> (
            "UlmoDSP-BRAX-settings-" + juce::String::toHexString (settings.getFullPathName().hashCode64()));
    return *lock;
}

juce::File configHome()
{
    // A relative $XDG_CONFIG_HOME is invalid and is ignored, as the base-directory rules ask.
    if (const char* env = std::getenv ("XDG_CONFIG_HOME"); env != nullptr && env[0] == '/')
        return juce::File (juce::String (juce::CharPointer_UTF8 (env)));

    return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".config");
}
} // namespace

juce::String defaultUpdateUrl()
{
    return ulmo::makerWebAddress() + "updates/brax.json";
}

juce::PropertiesFile::Options options()
{
    juce::PropertiesFile::Options o;
    o.applicationName = "settings";
    o.filenameSuffix = ".xml";
    o.folderName = "Ulmo DSP/BRAX TX9";
    o.osxLibrarySubFolder = "Application Support";
    o.commonToAllUsers = false;
    o.ignoreCaseOfKeyNames = false;
    o.doNotSave = false;
    o.millisecondsBeforeSaving = 0;
    o.storageFormat = juce::PropertiesFile::storeAsXML;
    o.processLock = nullptr;
    return o;
}

juce::File settingsFolder()
{
    return configHome().getChildFile ("Ulmo DSP").getChildFile ("BRAX TX9");
}

juce::File settingsFile()
{
    const auto o = options();
    return settingsFolder().getChildFile (o.applicationName + o.filenameSuffix);
}

std::unique_ptr<juce::PropertiesFile> openStore()
{
    // The framework's default place on Linux is the home folder itself; the file goes to
    // the user's configuration folder instead. Its loads and saves take the lock that
    // the other processes take too.
    const auto path = settingsFile();
    auto o = options();
    o.processLock = &processLockFor (path);
    return std::make_unique<juce::PropertiesFile> (path, o);
}

std::shared_ptr<juce::PropertiesFile> file()
{
    auto& s = store();
    const juce::ScopedLock sl (s.lock);

    if (s.object == nullptr)
        s.object = openStore();

    if (! s.releaserRegistered && juce::MessageManager::getInstanceWithoutCreating() != nullptr)
    {
        s.releaserRegistered = true;
        new Releaser(); // owned by the framework's shutdown list
    }

    return s.object;
}

void update (const std::function<void (juce::PropertiesFile&)>& change)
{
    auto& s = store();
    const juce::ScopedLock changing (s.changeLock);
    const auto f = file();

    // The framework's lock counts re-entries within the process, so the reload and the
    // save inside take it again without waiting. Readers on other threads wait on the
    // property lock while the reload replaces values.
    const juce::InterProcessLock::ScopedLockType between (processLockFor (f->getFile()));
    const juce::ScopedLock values (f->getLock());

    // Without the lock the change still applies in memory; the save then fails and the
    // next change tries again.
    if (between.isLocked())
        f->reload();
    change (*f);
    f->saveIfNeeded();
}

Releaser::~Releaser()
{
    std::shared_ptr<juce::PropertiesFile> released;
    {
        auto& s = store();
        const juce::ScopedLock sl (s.lock);
        released = std::move (s.object);
        s.releaserRegistered = false;
    }
    // The last holder deletes the object (which saves anything unsaved); a reader that
    // still holds it keeps it alive until it is done.
}

juce::StringArray splitLines (const juce::String& text)
{
    juce::StringArray lines;
    lines.addLines (text); // LF, CR and CR LF each end a line
    return lines;
}

juce::String joinLines (const juce::StringArray& lines)
{
    return lines.joinIntoString ("\n");
}

bool getBool (const juce::String& keyName, bool defaultValue)
{
    return file()->getBoolValue (keyName, defaultValue);
}

juce::String updateUrl()
{
    return file()->getValue (key::updateUrl, defaultUpdateUrl());
}

juce::int64 lastUpdateCheck()
{
    return file()->getValue (key::lastUpdateCheck, "0").getLargeIntValue();
}

void setValue (const juce::String& keyName, const juce::var& value)
{
    update ([&] (juce::PropertiesFile& f) { f.setValue (keyName, value); });
}
} // namespace ulmo::settings
