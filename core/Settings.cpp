#include "core/Settings.h"

#include <cstdlib>

namespace ulmo::settings
{
namespace
{
struct Store
{
    juce::CriticalSection lock;
    std::unique_ptr<juce::PropertiesFile> object;
    bool releaserRegistered = false;
};

Store& store()
{
    static Store instance;
    return instance;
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
   #ifdef JucePlugin_ManufacturerWebsite
    juce::String site (JucePlugin_ManufacturerWebsite);
   #else
    juce::String site ("https://www.ulmodsp.com/");
   #endif

    if (! site.endsWithChar ('/'))
        site << '/';

    return site + "updates/brax.json";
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
    // the user's configuration folder instead.
    return std::make_unique<juce::PropertiesFile> (settingsFile(), options());
}

juce::PropertiesFile* file()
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

    return s.object.get();
}

Releaser::~Releaser()
{
    auto& s = store();
    const juce::ScopedLock sl (s.lock);
    s.object.reset(); // saves anything unsaved
    s.releaserRegistered = false;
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
    auto* f = file();
    f->setValue (keyName, value);
    f->saveIfNeeded();
}
} // namespace ulmo::settings
