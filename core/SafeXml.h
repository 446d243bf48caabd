#pragma once
#include <juce_core/juce_core.h>
#include <cstddef>
#include <memory>

namespace brax
{
/** Largest XML text that parseXmlSafely accepts unless told otherwise (1 MiB). */
constexpr std::size_t maxXmlTextBytes = 1024 * 1024;

/** Largest file that readXmlFileSafely reads unless told otherwise (256 KiB). */
constexpr std::size_t maxXmlFileBytes = 256 * 1024;

/** Deepest element nesting that is accepted. */
constexpr int maxXmlDepth = 32;

/** True when the bytes up to size (or up to the first zero byte) are well-formed UTF-8:
    no stray continuation bytes, no sequence cut off, no overlong forms, surrogates or
    values above U+10FFFF. Text from outside is checked with this before the framework's
    string code walks it, which steps over a sequence by its lead byte alone. */
bool isWellFormedUtf8 (const char* data, std::size_t size) noexcept;

/** Parses XML from text that came from outside (a host chunk, a shared file).

    Refuses, before the parser sees it, text that is larger than maxBytes, that holds a
    document type or any other markup declaration ("<!DOCTYPE", "<!ENTITY", ...), that
    holds a processing instruction ("<?...?>") anywhere but ahead of all other markup
    (where the XML declaration goes) or that nests elements deeper than maxXmlDepth. The parser works on the text alone and never
    opens another file. Returns nullptr when the text is refused or is not well-formed
    XML; whyRefused (when given) then receives a short reason, otherwise it is cleared.
*/
std::unique_ptr<juce::XmlElement> parseXmlSafely (const juce::String& text,
                                                  juce::String* whyRefused = nullptr,
                                                  std::size_t maxBytes = maxXmlTextBytes);

/** Reads a regular file of at most maxBytes as text (byte-order marks honoured).
    Returns false, with a reason, for a missing file, something that is not a regular
    file (folder, pipe, device), a file that is too large or one that cannot be read. */
/** True when the file exists and is a regular file (links followed): not a folder, pipe,
    socket or device, which a reader could block on or read without end. */
bool isRegularFile (const juce::File& file);

bool readTextFileSafely (const juce::File& file, juce::String& text,
                         juce::String* whyRefused = nullptr,
                         std::size_t maxBytes = maxXmlFileBytes);

/** readTextFileSafely followed by parseXmlSafely. */
std::unique_ptr<juce::XmlElement> readXmlFileSafely (const juce::File& file,
                                                     juce::String* whyRefused = nullptr,
                                                     std::size_t maxBytes = maxXmlFileBytes);
} // namespace brax
