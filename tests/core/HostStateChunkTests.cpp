/*
 * Exercises brax::hoststate::readChunk, which takes a chunk made of an 8-byte header (magic and
 * text length), the XML text and a trailing zero, and returns the parsed root or nullptr with a
 * reason. Helpers build chunks with a chosen magic, declared length and terminator, raw non-UTF-8
 * text, random bytes, deep nesting and nested entities. Every malformed or dangerous chunk must be
 * refused with a reason, while chunks the framework writes, and one declaring more text than it
 * holds, must still load.
 */
#include <gtest/gtest.h>
#include "core/HostStateChunk.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <string>

using brax::hoststate::readChunk;

namespace
{
    // declaredLength -1 writes the real UTF-8 byte count; any other value is written as given, so
    // tests can declare a length that disagrees with the text. finalZero false leaves off the
    // terminator.
    juce::MemoryBlock chunkOf (const juce::String& text, juce::uint32 magic = brax::hoststate::chunkMagic,
                               juce::int64 declaredLength = -1, bool finalZero = true)
    {
        juce::MemoryBlock mb;
        juce::MemoryOutputStream out (mb, false);
        out.writeInt ((int) magic);
        out.writeInt ((int) (declaredLength >= 0 ? (juce::uint32) declaredLength
                                                 : (juce::uint32) text.getNumBytesAsUTF8()));
        out.write (text.toRawUTF8(), text.getNumBytesAsUTF8());
        if (finalZero)
            out.writeByte (0);
        out.flush();
        return mb;
    }

    // A chunk around raw text bytes (which need not be UTF-8).
    juce::MemoryBlock rawChunk (const std::string& text)
    {
        juce::MemoryBlock mb;
        juce::MemoryOutputStream out (mb, false);
        out.writeInt ((int) brax::hoststate::chunkMagic);
        out.writeInt ((int) text.size());
        out.write (text.data(), text.size());
        out.writeByte (0);
        out.flush();
        return mb;
    }

    juce::MemoryBlock randomBytes (juce::Random& rng, int size)
    {
        juce::MemoryBlock mb ((size_t) size);
        rng.fillBitsRandomly (mb.getData(), mb.getSize());
        return mb;
    }

    const juce::String goodText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <BRAX stateVersion=\"2\"><PARAM id=\"mix\" value=\"50.0\"/></BRAX>");

    juce::String nested (int depth)
    {
        return juce::String::repeatedString ("<BRAX>", depth) + juce::String::repeatedString ("</BRAX>", depth);
    }

    // Each of a1 to a9 repeats the previous entity ten times, so expanding a9 would give 10^9
    // copies of a0's text.
    juce::String entityBomb()
    {
        juce::String s ("<?xml version=\"1.0\"?><!DOCTYPE BRAX [<!ENTITY a0 \"lol\">");
        for (int i = 1; i < 10; ++i)
        {
            s << "<!ENTITY a" << i << " \"";
            for (int j = 0; j < 10; ++j)
                s << "&a" << (i - 1) << ";";
            s << "\">";
        }
        return s + "]><BRAX x=\"&a9;\"/>";
    }
}

TEST (HostStateChunk, RefusesBadAndHostileChunks)
{
    const auto good = chunkOf (goodText);
    juce::Random rng (1234);

    juce::MemoryBlock headerOnly;
    headerOnly.append (good.getData(), 8);
    // Nine bytes: an 8-byte header declaring length 1, one text byte and no terminator.
    juce::MemoryBlock nineBytes = chunkOf ("x", brax::hoststate::chunkMagic, 1, false);
    juce::MemoryBlock truncated;
    truncated.append (good.getData(), good.getSize() / 2);

    auto randomWithHeader = randomBytes (rng, 3000);
    // Keeps the random body but puts the real magic and a length of 3000 - 8 = 2992 in front, so
    // the refusal has to come from the text.
    randomWithHeader.copyFrom (good.getData(), 0, 4);
    const juce::uint32 len = 2992;
    randomWithHeader.copyFrom (&len, 4, 4);

    // Even a harmless internal entity is refused, so a DOCTYPE with any entity fails, not only one
    // that expands hugely; the root name must match in case as well.
    const struct { const char* name; juce::MemoryBlock chunk; } cases[] = {
        { "empty",                  juce::MemoryBlock() },
        { "header only",            headerOnly },
        { "9 bytes, length 1",      nineBytes },
        { "wrong magic",            chunkOf (goodText, 0x21324357) },
        { "length 0",               chunkOf (goodText, brax::hoststate::chunkMagic, 0) },
        { "length with top bit",    chunkOf (goodText, brax::hoststate::chunkMagic, 0x80000010u) },
        { "truncated",              truncated },
        { "oversized length, cut",  chunkOf (goodText.dropLastCharacters (10), brax::hoststate::chunkMagic, 0x7fffffff) },
        { "not XML",                chunkOf ("hello, host") },
        { "wrong root",             chunkOf ("<BRAXPRESET mix=\"1\"/>") },
        { "root in lower case",     chunkOf ("<brax stateVersion=\"2\"/>") },
        { "DOCTYPE and entity",     chunkOf ("<!DOCTYPE BRAX [<!ENTITY e \"x\">]><BRAX a=\"&e;\"/>") },
        { "external entity",        chunkOf ("<!DOCTYPE BRAX [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><BRAX a=\"&e;\"/>") },
        { "entity bomb",            chunkOf (entityBomb()) },
        { "deep nesting",           chunkOf (nested (5000)) },
        { "text over 4 MiB",        chunkOf ("<BRAX a=\"" + juce::String::repeatedString ("x", 4 * 1024 * 1024) + "\"/>") },
        { "random bytes",           randomBytes (rng, 3000) },
        { "random after header",    randomWithHeader },
        // Broken UTF-8 (found by fuzzing: the framework's conversion turned it into other
        // broken UTF-8 that made the markup check read past the text).
        { "lead byte before ASCII", rawChunk ("<BRAX><PARAM id=\"hp<PA\xf0" "AM id=\"" + std::string (800, '\xff')) },
        { "sequence cut at the end", rawChunk ("<BRAX a=\"\xe2\x86") },
        { "five-byte form",         rawChunk ("<BRAX a=\"\xf8\x88\x80\x80\x80\"/>") },
    };

    for (const auto& c : cases)
    {
        juce::String why;
        EXPECT_EQ (readChunk (c.chunk.getData(), (int) c.chunk.getSize(), "BRAX", why), nullptr) << c.name;
        EXPECT_TRUE (why.isNotEmpty()) << c.name;
    }

    juce::String why;
    // A null pointer with a non-zero size is refused too.
    EXPECT_EQ (readChunk (nullptr, 100, "BRAX", why), nullptr);
}

TEST (HostStateChunk, ReadsWhatTheFrameworkWrites)
{
    juce::XmlElement root ("BRAX");
    // The name carries bytes above 0x7F, to check they survive the framework's write and
    // readChunk's read unchanged.
    root.setAttribute ("presetName", juce::String (juce::CharPointer_UTF8 ("Vocal \xc2\xb7 Warm")));
    root.createNewChildElement ("MIDI");

    juce::MemoryBlock mb;
    juce::AudioProcessor::copyXmlToBinary (root, mb);

    // Declares 0x7fffffff bytes of text while holding far fewer; readChunk still accepts this
    // complete text, so an over-large length alone is not a refusal.
    const auto cut = chunkOf (goodText, brax::hoststate::chunkMagic, 0x7fffffff);

    const struct { const char* name; const juce::MemoryBlock& chunk; } cases[] = {
        { "framework chunk",                 mb },
        { "length larger than the data",     cut },
    };

    for (const auto& c : cases)
    {
        juce::String why;
        auto xml = readChunk (c.chunk.getData(), (int) c.chunk.getSize(), "BRAX", why);
        ASSERT_NE (xml, nullptr) << c.name << ": " << why;
        EXPECT_TRUE (why.isEmpty());
        EXPECT_TRUE (xml->hasTagName ("BRAX"));
    }

    juce::String why;
    auto xml = readChunk (mb.getData(), (int) mb.getSize(), "BRAX", why);
    EXPECT_EQ (xml->getStringAttribute ("presetName"), root.getStringAttribute ("presetName"));
    EXPECT_NE (xml->getChildByName ("MIDI"), nullptr);
}
