#pragma once
#include <juce_core/juce_core.h>
#include <memory>

// The host state chunk's outer wrapper: "VC2!", a little-endian 32-bit text length,
// the XML text on one line and a zero byte (the framework's binary XML layout).
// The chunk comes from outside (project files, duplicated instances, host undo), so it
// is checked before its text reaches the XML parser.
namespace brax::hoststate
{
    constexpr juce::uint32 chunkMagic = 0x21324356; // the bytes "VC2!"

    // Largest XML text accepted from a chunk.
    constexpr int maxChunkTextBytes = 4 * 1024 * 1024;

    // Reads a chunk's XML. Returns nullptr, with a short reason for the log, when the
    // chunk is too short, carries another magic, has a length of 0 or with its top bit
    // set, holds text over maxChunkTextBytes, holds no well-formed XML, holds hostile
    // XML (document type, entities, deep nesting) or has a root other than rootTag
    // (compared exactly: case counts).
    // A length larger than the data is cut to the data.
    std::unique_ptr<juce::XmlElement> readChunk (const void* data, int sizeInBytes,
                                                 const juce::String& rootTag,
                                                 juce::String& whyRefused);
}
