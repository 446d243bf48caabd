/*
 * Tests how BraxProcessor saves and restores host state: the chunk is an 8-byte header plus
 * one-line XML whose BRAX root holds stateVersion, editor settings and preset name, one PARAM
 * child per parameter and a trailing MIDI child of controller mappings. Restores must round-trip
 * byte for byte, keep the current state whole when a chunk is refused, and apply rules for scale,
 * preset name, the legacy power flag and MIDI entries. Non-finite numbers are skipped, a pending
 * latency report survives, and saves from another thread give identical bytes.
 */
#include <gtest/gtest.h>
#include "core/BraxProcessor.h"
#include "core/FactoryPresets.h"
#include "core/Log.h"
#include "core/Parameters.h"

#include <functional>
#include <thread>

namespace
{
    // Looks up a parameter by ID and records a test failure naming the ID when it does not exist.
    juce::RangedAudioParameter& param (BraxProcessor& p, const juce::String& id)
    {
        auto* r = p.parameters.getParameter (id);
        EXPECT_NE (r, nullptr) << id;
        return *r;
    }

    void setPlain (BraxProcessor& p, const juce::String& id, float plain)
    {
        auto& r = param (p, id);
        r.setValueNotifyingHost (r.convertTo0to1 (plain));
    }

    // Reads the plain value back by converting the normalised value the parameter holds.
    float plainOf (BraxProcessor& p, const juce::String& id)
    {
        auto& r = param (p, id);
        return r.convertFrom0to1 (r.getValue());
    }

    juce::MemoryBlock saveState (BraxProcessor& p)
    {
        juce::MemoryBlock mb;
        p.getStateInformation (mb);
        return mb;
    }

    void restore (BraxProcessor& p, const juce::MemoryBlock& mb)
    {
        p.setStateInformation (mb.getData(), (int) mb.getSize());
    }

    // Builds the chunk with the framework's own writer, so these chunks are well formed and test
    // only the content rules.
    juce::MemoryBlock chunkFromXml (const juce::String& xmlText)
    {
        juce::MemoryBlock mb;
        auto xml = juce::parseXML (xmlText);
        EXPECT_NE (xml, nullptr) << xmlText;
        juce::AudioProcessor::copyXmlToBinary (*xml, mb);
        return mb;
    }

    // A chunk around text the framework's parser must never see.
    juce::MemoryBlock chunkFromText (const juce::String& text)
    {
        juce::MemoryOutputStream out;
        out.write ("VC2!", 4);
        out.writeInt ((int) text.getNumBytesAsUTF8());
        // The +1 writes the string's terminating zero, matching the layout the framework's writer
        // produces.
        out.write (text.toRawUTF8(), text.getNumBytesAsUTF8() + 1);
        return out.getMemoryBlock();
    }

    std::unique_ptr<juce::XmlElement> xmlOf (const juce::MemoryBlock& mb)
    {
        return juce::AudioProcessor::getXmlFromBinary (mb.getData(), (int) mb.getSize());
    }

    void mapController (BraxProcessor& p, int cc, const juce::String& id)
    {
        // The CC table holds parameter indices, so mapping a controller stores the parameter's
        // position in that controller's slot.
        p.ccTable[(size_t) cc].store (brax::parameterIndex (id));
    }

    // Counts change messages from any broadcaster it is added to; the refusal test adds it to both
    // presetChanged and midiMapChanged.
    struct ChangeCounter : juce::ChangeListener
    {
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
        int count = 0;
    };

    // A processor moved away from every default the chunk carries.
    void makeNonDefault (BraxProcessor& p)
    {
        setPlain (p, "input", 6.5f);
        setPlain (p, "attack", 12.0f);
        setPlain (p, "ratio", 3.0f);
        setPlain (p, "mix", 42.0f);
        setPlain (p, "sceqfreq", 2500.0f);
        setPlain (p, "unit", 1234.0f);
        setPlain (p, "sclisten", 1.0f);
        setPlain (p, "delta", 1.0f);
        // State outside the parameters that the chunk also carries: editor scale, advanced panel,
        // preset name and index, and MIDI mappings including two controllers on one parameter; the
        // slots are filled as well.
        p.uiSize = 1.25f;
        p.advancedOpen = true;
        const auto& factory = brax::presets::factoryPresets();
        p.presetName = factory[3].name;
        p.currentPresetIndex = 3;
        mapController (p, 7, "mix");
        mapController (p, 20, "input");
        mapController (p, 21, "input");
        p.activeSlot = 1;
        p.slots[0] = p.captureSnapshot();
        p.slots[1] = p.captureSnapshot();
    }
}

TEST (HostState, ChunkLayoutAndContent)
{
    BraxProcessor p;
    makeNonDefault (p);
    const auto chunk = saveState (p);

    const auto* bytes = static_cast<const juce::uint8*> (chunk.getData());
    // More than 9 bytes means an 8-byte header, a trailing zero and some text between them.
    ASSERT_GT (chunk.getSize(), 9u);
    EXPECT_EQ (juce::String::fromUTF8 ((const char*) bytes, 4), "VC2!");
    // The length field counts only the text: total size minus 8 header bytes minus the final zero.
    EXPECT_EQ ((size_t) juce::ByteOrder::littleEndianInt (bytes + 4), chunk.getSize() - 9);
    EXPECT_EQ (bytes[chunk.getSize() - 1], 0);
    const auto text = juce::String::fromUTF8 ((const char*) bytes + 8, (int) chunk.getSize() - 9);
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <BRAX "));
    EXPECT_FALSE (text.containsChar ('\n'));

    auto xml = xmlOf (chunk);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getIntAttribute ("stateVersion"), 2);
    EXPECT_DOUBLE_EQ (xml->getDoubleAttribute ("uiSize"), 1.25);
    EXPECT_EQ (xml->getStringAttribute ("advancedOpen"), "1");
    EXPECT_EQ (xml->getStringAttribute ("presetName"), p.presetName);
    // The legacy power attribute is read on restore but never written.
    EXPECT_FALSE (xml->hasAttribute ("power"));

    int params = 0;
    for (auto* child : xml->getChildWithTagNameIterator ("PARAM"))
    {
        ++params;
        const auto id = child->getStringAttribute ("id");
        // sclisten and delta were set to 1 in makeNonDefault, yet they are saved as 0.
        if (id == "sclisten" || id == "delta")
        {
            EXPECT_EQ (child->getDoubleAttribute ("value", -1.0), 0.0) << id;
        }
    }
    // Every parameter gets a PARAM child, not only the changed ones.
    EXPECT_EQ (params, brax::numParameters);

    // The MIDI child comes last, after every PARAM.
    auto* midi = xml->getChildElement (xml->getNumChildElements() - 1);
    ASSERT_TRUE (midi->hasTagName ("MIDI"));
    ASSERT_EQ (midi->getNumChildElements(), 3);
    // Mappings come out as cc 7, 20 and 21, keeping both controllers mapped to input.
    const struct { int cc; const char* id; } expected[] = { { 7, "mix" }, { 20, "input" }, { 21, "input" } };
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ (midi->getChildElement (i)->getIntAttribute ("cc"), expected[i].cc);
        EXPECT_EQ (midi->getChildElement (i)->getStringAttribute ("param"), expected[i].id);
    }

    // Never set by the editor: no "uiSize" at all.
    BraxProcessor fresh;
    auto freshXml = xmlOf (saveState (fresh));
    EXPECT_FALSE (freshXml->hasAttribute ("uiSize"));
    EXPECT_EQ (freshXml->getStringAttribute ("advancedOpen"), "0");
    EXPECT_EQ (freshXml->getStringAttribute ("presetName"), "Default");
    EXPECT_EQ (freshXml->getChildByName ("MIDI")->getNumChildElements(), 0);
}

TEST (HostState, RoundTripRestoresEverythingAndIsByteStable)
{
    BraxProcessor source;
    makeNonDefault (source);
    const auto first = saveState (source);

    BraxProcessor target;
    // The target starts with its own undo history, an active slot with a snapshot and a pending
    // program request, all of which the restore must clear.
    setPlain (target, "output", -3.0f);
    target.undoManager.beginNewTransaction();
    setPlain (target, "output", -4.0f);
    target.activeSlot = 1;
    target.slots[0] = target.captureSnapshot();
    target.requestedProgram.store (5);
    restore (target, first);

    for (const auto* id : brax::parameterIds())
    {
        const juce::String s (id);
        // sclisten and delta come back at 0 because the chunk holds them as 0.
        if (s == "sclisten" || s == "delta")
            EXPECT_EQ (param (target, s).getValue(), 0.0f) << s;
        else
            EXPECT_NEAR (param (target, s).getValue(), param (source, s).getValue(), 1.0e-6f) << s;
    }
    EXPECT_EQ (target.uiSize, 1.25f);
    EXPECT_TRUE (target.advancedOpen);
    EXPECT_EQ (target.presetName, source.presetName);
    EXPECT_EQ (target.currentPresetIndex, 3);
    EXPECT_EQ (target.findMidiCcForParameter ("mix"), 7);
    EXPECT_EQ (target.getMidiMappings().size(), 3);
    // Slots are not carried in the chunk: after a restore the active slot is 0 and both slots are
    // empty.
    EXPECT_EQ (target.activeSlot, 0);
    EXPECT_FALSE (target.slots[0].isValid());
    EXPECT_FALSE (target.slots[1].isValid());
    // The pending program request is dropped, leaving -1.
    EXPECT_EQ (target.requestedProgram.load(), -1);
    target.parameters.copyState(); // what the framework's flush timer would do next
    // The restore must leave no undoable step, even once the tree state has been copied.
    EXPECT_FALSE (target.undoManager.canUndo());

    const auto second = saveState (target);
    // Saving the restored state gives the same bytes, and restoring those into a third processor
    // does too, so save and restore are exact inverses here.
    EXPECT_EQ (second, first) << second.toString() << "\n" << first.toString();

    BraxProcessor third;
    restore (third, second);
    EXPECT_EQ (saveState (third), second);
}

TEST (HostState, RefusedChunksKeepTheCurrentStateWhole)
{
    BraxProcessor p;
    makeNonDefault (p);
    p.activeSlot = 1;
    const auto before = saveState (p);
    const auto slotBefore = p.slots[1].createCopy();

    const juce::String tail ("<PARAM id=\"mix\" value=\"10.0\"/><MIDI/></BRAX>");
    juce::MemoryBlock truncated (before.getData(), before.getSize() / 2);
    juce::MemoryBlock badMagic (before);
    static_cast<char*> (badMagic.getData())[0] = 'X';
    juce::MemoryBlock topBit (before);
    // Byte 7 is the high byte of the little-endian length, so 0x80 sets the length's top bit.
    static_cast<juce::uint8*> (topBit.getData())[7] = 0x80;
    juce::MemoryBlock zeroLength (before);
    // Bytes 4 to 7 are the length field; zeroing them declares empty text.
    for (int i = 4; i < 8; ++i)
        static_cast<char*> (zeroLength.getData())[i] = 0;

    juce::Random rng (99);
    juce::MemoryBlock noise (4096);
    rng.fillBitsRandomly (noise.getData(), noise.getSize());
    juce::MemoryBlock noiseWithHeader (noise);
    // The real 8-byte header in front of random bytes moves the refusal past the header checks
    // into the text.
    noiseWithHeader.copyFrom (before.getData(), 0, 8);

    // A processing instruction inside the root makes the whole chunk refused, not just skipped.
    const struct { const char* name; juce::MemoryBlock chunk; } cases[] = {
        { "empty",          juce::MemoryBlock() },
        { "header only",    juce::MemoryBlock (before.getData(), 8) },
        { "wrong magic",    badMagic },
        { "length 0",       zeroLength },
        { "top bit set",    topBit },
        { "truncated",      truncated },
        { "wrong root",     chunkFromXml ("<BRAXPRESET mix=\"10\"/>") },
        { "root lower case", chunkFromXml ("<brax presetName=\"x\"><PARAM id=\"mix\" value=\"10\"/><MIDI/></brax>") },
        { "instruction inside the root",
          chunkFromText ("<BRAX presetName=\"x\"><?p?>x<PARAM id=\"mix\" value=\"10\"/><MIDI/></BRAX>") },
        { "random",         noise },
        { "random, header", noiseWithHeader },
    };

    // Listening to both broadcasters shows that a refused chunk sends no change message at all.
    ChangeCounter messages;
    p.presetChanged.addChangeListener (&messages);
    p.midiMapChanged.addChangeListener (&messages);

    for (const auto& c : cases)
    {
        restore (p, c.chunk);
        // Dispatching now delivers any message posted during the restore, so it is counted before
        // the check.
        p.presetChanged.dispatchPendingMessages();
        p.midiMapChanged.dispatchPendingMessages();
        EXPECT_EQ (messages.count, 0) << c.name;
        // The whole saved state, the active slot and that slot's contents must equal what they
        // were before each refused restore.
        EXPECT_EQ (saveState (p), before) << c.name;
        EXPECT_EQ (p.activeSlot, 1) << c.name;
        EXPECT_TRUE (p.slots[1].isEquivalentTo (slotBefore)) << c.name;
    }

    // Null data with zero size changes nothing either.
    p.setStateInformation (nullptr, 0);
    EXPECT_EQ (saveState (p), before);

    // A good chunk is announced to both listeners.
    restore (p, before);
    p.presetChanged.dispatchPendingMessages();
    p.midiMapChanged.dispatchPendingMessages();
    // A good chunk sends one message from each broadcaster.
    EXPECT_EQ (messages.count, 2);
    p.presetChanged.removeChangeListener (&messages);
    p.midiMapChanged.removeChangeListener (&messages);

    // A support engineer finds the refusal with its reason, and the restore, in the log.
    juce::StringArray log;
    log.addLines (brax::diagnostics::logFolder().getChildFile ("brax.log").loadFileAsString());
    // Dropping blank lines makes the last two entries the two most recent log lines.
    log.removeEmptyStrings();
    ASSERT_GE (log.size(), 2);
    EXPECT_TRUE (log[log.size() - 2].contains ("State refused, current state kept: chunk too short")) << log[log.size() - 2];
    EXPECT_TRUE (log[log.size() - 1].contains ("State restored: preset")) << log[log.size() - 1];
}

TEST (HostState, LegacyPowerFlag)
{
    // power="0" means bypassed only when the chunk has no bypass PARAM; an explicit bypass value
    // wins over power either way.
    const struct { const char* xml; bool bypassed; } cases[] = {
        { "<BRAX power=\"0\"><PARAM id=\"mix\" value=\"50\"/></BRAX>",                                true  },
        { "<BRAX power=\"0\"/>",                                                                      true  },
        { "<BRAX power=\"1\"/>",                                                                      false },
        { "<BRAX power=\"0\"><PARAM id=\"bypass\" value=\"0\"/></BRAX>",                              false },
        { "<BRAX power=\"1\"><PARAM id=\"bypass\" value=\"1\"/></BRAX>",                              true  },
    };

    for (const auto& c : cases)
    {
        BraxProcessor p;
        restore (p, chunkFromXml (c.xml));
        // Bypass counts as on from 0.5 upward.
        EXPECT_EQ (p.bypassValue->load() >= 0.5f, c.bypassed) << c.xml;
        EXPECT_FALSE (xmlOf (saveState (p))->hasAttribute ("power")) << c.xml;
    }
}

TEST (HostState, ScaleAdvancedAndPresetNameRules)
{
    const auto& factory = brax::presets::factoryPresets();
    const auto factoryName = factory[5].name;
    const int F = brax::presets::factoryPresetCount();

    // uiSize is clamped to 0.75..2 (0.5 gives 0.75, 3 gives 2), 0 is ignored, and a missing
    // attribute keeps the current scale, while a missing advancedOpen clears the flag. A name
    // matching a factory preset takes that preset's index; one matching a user preset file takes F
    // plus the file's position; anything else, a case-only match included, gets -1, and a missing
    // name keeps the current name and index.
    const struct { juce::String attributes; float uiSize; bool advanced; const char* name; int index; } cases[] = {
        { "",                                   1.5f,  false, "Before", 2 },
        { "uiSize=\"0.5\" advancedOpen=\"1\"",  0.75f, true,  "Before", 2 },
        { "uiSize=\"3\"",                       2.0f,  false, "Before", 2 },
        { "uiSize=\"1.1\"",                     1.1f,  false, "Before", 2 },
        { "uiSize=\"0\"",                       1.5f,  false, "Before", 2 },
        { "presetName=\"" + factoryName + "\"", 1.5f,  false, factoryName.toRawUTF8(), 5 },
        { "presetName=\"My Vox\"",              1.5f,  false, "My Vox", F + 1 },
        { "presetName=\"my vox\"",              1.5f,  false, "my vox", -1 },
        { "presetName=\"Nowhere\"",             1.5f,  false, "Nowhere", -1 },
    };

    for (const auto& c : cases)
    {
        BraxProcessor p;
        // The first user file shares a factory preset's name, and the factory match wins, giving
        // index 5.
        p.userPresetFiles = { juce::File ("/presets/" + factoryName + ".brax8"),
                              juce::File ("/presets/My Vox.brax8") };
        p.uiSize = 1.5f;
        p.advancedOpen = true;
        p.presetName = "Before";
        p.currentPresetIndex = 2;

        restore (p, chunkFromXml ("<BRAX " + c.attributes + "/>"));
        EXPECT_FLOAT_EQ (p.uiSize, c.uiSize) << c.attributes;
        EXPECT_EQ (p.advancedOpen, c.advanced) << c.attributes;
        EXPECT_EQ (p.presetName, juce::String (juce::CharPointer_UTF8 (c.name))) << c.attributes;
        EXPECT_EQ (p.currentPresetIndex, c.index) << c.attributes;
    }
}

TEST (HostState, MidiChildRules)
{
    // No MIDI child keeps the existing mapping, while an empty one clears it. Entries with cc
    // outside 0..127, a missing cc, or an unknown or wrongly cased parameter ID are skipped; the
    // child's tag name is not checked, so the X child still maps cc 127 to bypass.
    const struct { const char* midi; std::vector<std::pair<int, const char*>> mappings; } cases[] = {
        { "",                                                                       { { 7, "mix" } } },
        { "<MIDI/>",                                                                {} },
        { "<MIDI><CC cc=\"3\" param=\"input\"/><CC cc=\"9\" param=\"input\"/></MIDI>", { { 3, "input" }, { 9, "input" } } },
        { "<MIDI><CC cc=\"128\" param=\"mix\"/><CC cc=\"-1\" param=\"mix\"/><CC param=\"mix\"/>"
          "<CC cc=\"5\" param=\"nothing\"/><CC cc=\"6\" param=\"MIX\"/><X cc=\"127\" param=\"bypass\"/></MIDI>",
                                                                                    { { 127, "bypass" } } },
    };

    for (const auto& c : cases)
    {
        BraxProcessor p;
        mapController (p, 7, "mix");
        restore (p, chunkFromXml (juce::String ("<BRAX>") + c.midi + "</BRAX>"));

        const auto got = p.getMidiMappings();
        ASSERT_EQ (got.size(), (int) c.mappings.size()) << c.midi;
        for (int i = 0; i < got.size(); ++i)
        {
            EXPECT_EQ (got[i].cc, c.mappings[(size_t) i].first) << c.midi;
            EXPECT_EQ (got[i].parameterId, c.mappings[(size_t) i].second) << c.midi;
        }
    }
}

TEST (HostState, UnusableNumbersAreSkipped)
{
    // Also a parameter position whose plain value does not convert back to the very same
    // position, when the layout has one: a skipped value must stay exactly where it was.
    juce::String awkwardId ("mix");
    float awkward = -1.0f;
    {
        // Steps from 0.0012345 by 0.0010473, about 954 positions per parameter, until a position
        // does not survive a plain-value round trip; awkward stays -1 if none is found.
        BraxProcessor probe;
        for (auto* id : brax::parameterIds())
        {
            auto& r = param (probe, id);
            for (float x = 0.0012345f; x < 1.0f && awkward < 0.0f; x += 0.0010473f)
            {
                r.setValueNotifyingHost (x);
                const float held = r.getValue();
                if (r.convertTo0to1 (r.convertFrom0to1 (held)) != held)
                {
                    awkwardId = id;
                    awkward = x;
                }
            }
            if (awkward >= 0.0f)
                break;
        }
    }

    // 1e39 is beyond float's largest finite value, about 3.4e38, so it counts as unusable too.
    for (const char* bad : { "nan", "NaN", "inf", "-inf", "1e39" })
    {
        BraxProcessor p;
        setPlain (p, "mix", 33.0f);
        if (awkward >= 0.0f)
            param (p, awkwardId).setValueNotifyingHost (awkward);
        const float mixBefore = param (p, "mix").getValue();
        const float awkwardBefore = param (p, awkwardId).getValue();

        // The good input value after the bad ones shows that a bad value skips only its own PARAM,
        // not the rest of the chunk.
        restore (p, chunkFromXml (juce::String ("<BRAX><PARAM id=\"mix\" value=\"") + bad
                                  + "\"/><PARAM id=\"" + awkwardId + "\" value=\"" + bad
                                  + "\"/><PARAM id=\"input\" value=\"4.0\"/></BRAX>"));
        // Exact equality: a skipped value must not even be set again from its plain value, which
        // would move the awkward parameter.
        EXPECT_EQ (param (p, "mix").getValue(), mixBefore) << bad;
        EXPECT_EQ (param (p, awkwardId).getValue(), awkwardBefore) << bad << " " << awkwardId;
        EXPECT_FLOAT_EQ (plainOf (p, "input"), 4.0f) << bad;
        EXPECT_TRUE (std::isfinite (p.parameters.getRawParameterValue ("mix")->load())) << bad;
    }
}

TEST (HostState, ASecondMidiChildIsNotCarriedIntoLaterChunks)
{
    BraxProcessor p;
    // Only the first MIDI child is read: cc 3 to mix is kept and the second child is ignored.
    restore (p, chunkFromXml ("<BRAX><MIDI><CC cc=\"3\" param=\"mix\"/></MIDI>"
                              "<MIDI><CC cc=\"9\" param=\"input\"/></MIDI></BRAX>"));
    ASSERT_EQ (p.getMidiMappings().size(), 1);
    EXPECT_EQ (p.findMidiCcForParameter ("mix"), 3);

    // After clearing and remapping, a save writes exactly one MIDI child holding only the new
    // mapping, so the ignored second child is not carried along.
    p.clearMidiMappings();
    mapController (p, 40, "ratio");
    auto xml = xmlOf (saveState (p));
    ASSERT_NE (xml, nullptr);
    int midiChildren = 0;
    for (auto* child : xml->getChildWithTagNameIterator ("MIDI"))
        midiChildren += child != nullptr ? 1 : 0;
    EXPECT_EQ (midiChildren, 1);

    BraxProcessor q;
    restore (q, saveState (p));
    ASSERT_EQ (q.getMidiMappings().size(), 1);
    EXPECT_EQ (q.findMidiCcForParameter ("ratio"), 40);
}

TEST (HostState, RestoringKeepsAPendingLatencyReport)
{
    BraxProcessor p;
    p.prepareToPlay (48000.0, 256);
    const int reported = p.getLatencySamples();
    // A latency handed over but not yet reported, 240 samples above the current report.
    const int handedOver = reported + 240;
    p.pendingLatency.store (handedOver);

    BraxProcessor other;
    // The restore must leave the pending value for the async update to report.
    restore (p, saveState (other));
    EXPECT_EQ (p.pendingLatency.load(), handedOver);

    // handleAsyncUpdate then turns the pending latency into the reported latency.
    p.handleAsyncUpdate();
    EXPECT_EQ (p.getLatencySamples(), handedOver);
}

TEST (HostState, SavesOffTheMessageThreadGiveTheSameBytes)
{
    // Hosts save from threads of their own. Such a save must not touch the live parameter
    // tree, yet give the very bytes a save on the message thread gives.
    const auto saveOnAnotherThread = [] (BraxProcessor& p)
    {
        juce::MemoryBlock mb;
        std::thread host ([&] { p.getStateInformation (mb); });
        host.join();
        return mb;
    };

    // A chunk from elsewhere: root attributes and children of its own, a parameter child
    // without a value, one naming no parameter, and a foreign child carrying a parameter's ID.
    const auto odd = chunkFromXml ("<BRAX zeta=\"z\" stateVersion=\"2\" presetName=\"Odd\">"
                                   "<PARAM value=\"4.5\" id=\"ratio\" note=\"kept\"/>"
                                   "<PARAM id=\"attack\"/>"
                                   "<PARAM id=\"gone\" value=\"1\"/>"
                                   "<EXTRA id=\"mix\" value=\"10\"/>"
                                   "<MIDI><CC cc=\"3\" param=\"mix\"/></MIDI></BRAX>");

    // The setups cover an untouched processor, edited values, a loaded factory preset, a chunk
    // with foreign content, and a control change followed by undo.
    const struct { const char* what; std::function<void (BraxProcessor&)> setUp; } cases[] = {
        { "fresh", [] (BraxProcessor&) {} },
        { "moved away from the defaults", [] (BraxProcessor& p) { makeNonDefault (p); } },
        { "a factory preset", [] (BraxProcessor& p) { p.loadPreset (4); } },
        { "a restored chunk from elsewhere", [&odd] (BraxProcessor& p) { restore (p, odd); setPlain (p, "mix", 55.0f); } },
        { "a control move undone", [] (BraxProcessor& p)
          {
              // copyState between steps does what the framework's flush timer would, so each
              // change is in the tree before the next transaction begins.
              p.parameters.copyState();
              p.undoManager.beginNewTransaction();
              setPlain (p, "output", -3.0f);
              p.parameters.copyState();
              p.undoManager.beginNewTransaction();
              setPlain (p, "output", -6.5f);
              p.parameters.copyState();
              p.undoManager.undo();
          } },
    };

    for (const auto& c : cases)
    {
        BraxProcessor p;
        c.setUp (p);
        const auto offThread = saveOnAnotherThread (p);
        const auto onMessageThread = saveState (p);
        EXPECT_EQ (offThread, onMessageThread) << c.what << "\n" << offThread.toString() << "\n" << onMessageThread.toString();
        // A second off-thread save must match as well, so a first save leaves nothing behind that
        // changes later bytes.
        EXPECT_EQ (saveOnAnotherThread (p), onMessageThread) << c.what;
    }
}
