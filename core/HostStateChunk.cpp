#include "core/HostStateChunk.h"
#include "core/SafeXml.h"

namespace brax::hoststate
{
std::unique_ptr<juce::XmlElement> readChunk (const void* data, int sizeInBytes,
                                             const juce::String& rootTag,
                                             juce::String& whyRefused)
{
    whyRefused.clear();

    if (data == nullptr || sizeInBytes <= 8)
    {
        whyRefused = "chunk too short (" + juce::String (juce::jmax (0, sizeInBytes)) + " bytes)";
        return {};
    }

    const auto* bytes = static_cast<const char*> (data);

    if (juce::ByteOrder::littleEndianInt (bytes) != chunkMagic)
    {
        whyRefused = "unknown chunk format";
        return {};
    }

    const auto declared = (juce::int32) juce::ByteOrder::littleEndianInt (bytes + 4);

    if (declared <= 0)
    {
        whyRefused = "bad text length in chunk header";
        return {};
    }

    const int textBytes = juce::jmin (declared, sizeInBytes - 8);

    if (textBytes > maxChunkTextBytes)
    {
        whyRefused = "chunk text too large (" + juce::String (textBytes) + " bytes)";
        return {};
    }

    // The framework's string conversion decodes and re-encodes; broken UTF-8 can come out
    // of it as other broken UTF-8, so the raw bytes are checked first.
    if (! isWellFormedUtf8 (bytes + 8, (std::size_t) textBytes))
    {
        whyRefused = "chunk text is not valid UTF-8";
        return {};
    }

    juce::String parseProblem;
    auto xml = parseXmlSafely (juce::String::fromUTF8 (bytes + 8, textBytes), &parseProblem,
                               (std::size_t) maxChunkTextBytes);

    if (xml == nullptr)
    {
        whyRefused = parseProblem.isNotEmpty() ? parseProblem : juce::String ("chunk holds no XML");
        return {};
    }

    // Exact: the framework's tag test ignores case, and a root such as "brax" would
    // otherwise become the parameter tree's type and be written into every later chunk.
    if (xml->getTagName() != rootTag)
    {
        whyRefused = "chunk root is not " + rootTag;
        return {};
    }

    return xml;
}
}
