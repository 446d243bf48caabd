// Preset files come from anywhere (downloads, other users): the safe reader, the value
// parser and the metadata reader must refuse or read them without harm; whatever they
// read must survive the product's own writer and reader.
#include "JuceFuzzSupport.h"
#include "core/BraxProcessor.h"
#include "core/Presets.h"

#include <cstdint>

namespace
{
BraxProcessor* processor = nullptr;
juce::File folder;
}

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    brax::fuzz::initialiseFramework();
    processor = new BraxProcessor();
    folder = juce::File ("/dev/shm").isDirectory() ? juce::File ("/dev/shm") : juce::File::getSpecialLocation (juce::File::tempDirectory);
    folder = folder.getNonexistentChildFile ("brax-fuzz-presets", {}, false);
    folder.createDirectory();

    // Seeds from the product's writer: the defaults, a factory preset with its metadata.
    const auto seed = folder.getChildFile ("seed.brax8");
    const auto keep = [&seed] (const char* name)
    {
        juce::MemoryBlock bytes;
        seed.loadFileAsData (bytes);
        brax::fuzz::writeSeed (name, bytes.getData(), bytes.getSize());
    };
    processor->writePresetFile (seed);
    keep ("default.brax8");
    processor->loadPreset (7);
    processor->writePresetFile (seed);
    brax::presets::writeUserMeta (seed, { "Drums", { "punchy", "big" }, "Room kit, fast attack" });
    keep ("factory-with-meta.brax8");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto file = folder.getChildFile ("input.brax8");
    if (! file.replaceWithData (data, size))
        return 0;

    auto snapshot = processor->captureDefaultSnapshot();
    if (auto preset = brax::presets::readPresetElement (file))
        brax::presets::applyPresetAttributes (*preset, snapshot);
    const auto meta = brax::presets::readUserMeta (file);

    for (int i = 0; i < snapshot.getNumProperties(); ++i)
    {
        const auto value = (double) snapshot.getProperty (snapshot.getPropertyName (i));
        if (! std::isfinite (value))
            brax::fuzz::fail ("a preset value read as not finite");
    }

    // What was read writes and reads back.
    const auto copy = folder.getChildFile ("copy.brax8");
    auto xml = brax::presets::makePresetXml (snapshot);
    if (xml == nullptr || ! brax::presets::writePresetXml (*xml, copy) || ! brax::presets::writeUserMeta (copy, meta))
        brax::fuzz::fail ("the writer failed");
    auto again = brax::presets::readPresetElement (copy);
    if (again == nullptr)
        brax::fuzz::fail ("the product's own preset file was refused");
    auto roundTrip = processor->captureDefaultSnapshot();
    brax::presets::applyPresetAttributes (*again, roundTrip);
    if (! roundTrip.isEquivalentTo (snapshot))
        brax::fuzz::fail ("values changed through the writer and reader");
    const auto metaAgain = brax::presets::readUserMeta (copy);
    if (metaAgain.category != meta.category || metaAgain.tags != meta.tags || metaAgain.description != meta.description.trim())
        brax::fuzz::fail ("metadata changed through the writer and reader");
    return 0;
}
