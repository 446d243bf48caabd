#include "core/SafeXml.h"

#include <cstring>
#include <filesystem>
#include <string_view>

namespace brax
{
namespace
{
void setReason (juce::String* whyRefused, const juce::String& reason)
{
    if (whyRefused != nullptr)
        *whyRefused = reason;
}

bool startsWithAt (juce::String::CharPointerType p, const char* ascii) noexcept
{
    for (; *ascii != 0; ++ascii, ++p)
        if (*p != (juce::juce_wchar) (unsigned char) *ascii)
            return false;

    return true;
}

// Moves p past the next occurrence of terminator; returns false when there is none.
bool skipPast (juce::String::CharPointerType& p, const char* terminator) noexcept
{
    const auto at = p.indexOf (juce::CharPointer_ASCII (terminator));

    if (at < 0)
        return false;

    p += at + (int) std::strlen (terminator);
    return true;
}

// Walks the markup without building anything: refuses declarations, deep nesting and
// text that ends inside markup or with elements left open (a truncated file), which the
// parser itself would let through. Anything else that is malformed is left to the parser.
juce::String checkMarkup (const juce::String& text)
{
    const juce::String truncated ("the text ends inside an element");
    auto p = text.getCharPointer();
    int depth = 0;

    while (! p.isEmpty())
    {
        if (*p != '<')
        {
            ++p;
            continue;
        }

        if (startsWithAt (p, "<!--"))
        {
            p += 4;
            if (! skipPast (p, "-->"))
                return truncated;
            continue;
        }

        if (startsWithAt (p, "<![CDATA["))
        {
            p += 9;
            if (! skipPast (p, "]]>"))
                return truncated;
            continue;
        }

        if (startsWithAt (p, "<!"))
            return "markup declarations (DOCTYPE, ENTITY) are not accepted";

        if (startsWithAt (p, "<?"))
        {
            p += 2;
            if (! skipPast (p, "?>"))
                return truncated;
            continue;
        }

        const bool closing = startsWithAt (p, "</");
        juce::juce_wchar quote = 0, previous = 0;
        ++p;

        while (! p.isEmpty())
        {
            const auto c = *p;

            if (quote != 0)
            {
                if (c == quote)
                    quote = 0;
            }
            else if (c == '"' || c == '\'')
            {
                quote = c;
            }
            else if (c == '>')
            {
                break;
            }

            if (! juce::CharacterFunctions::isWhitespace (c))
                previous = c;

            ++p;
        }

        if (p.isEmpty())
            return truncated;

        ++p; // past '>'

        if (closing)
        {
            if (--depth < 0)
                return "an end tag has no start tag";
        }
        else if (previous != '/' && ++depth > maxXmlDepth)
            return "elements are nested too deeply";
    }

    return depth == 0 ? juce::String() : truncated;
}

// The framework's parser never gets past a processing instruction inside an element when
// text follows it ("<a><?p?>x</a>" runs for ever), and in damaged text its idea of where
// an element begins is not the markup walk's. So processing instructions ("<?...?>", the
// XML declaration) are accepted only ahead of every other piece of markup.
bool hasLateProcessingInstruction (const char* s, std::size_t n) noexcept
{
    const std::string_view text (s, n);
    std::size_t i = text.rfind ("\xef\xbb\xbf", 0) == 0 ? 3 : 0; // a byte-order mark

    for (;;)
    {
        while (i < n && (s[i] == ' ' || s[i] == '\t' || s[i] == '\r' || s[i] == '\n'))
            ++i;

        if (text.compare (i, 2, "<?") != 0)
            break;

        const auto end = text.find ("?>", i + 2);

        if (end == std::string_view::npos)
            return true;

        i = end + 2;
    }

    return text.find ("<?", i) != std::string_view::npos;
}
} // namespace

bool isWellFormedUtf8 (const char* data, std::size_t size) noexcept
{
    const auto* b = reinterpret_cast<const unsigned char*> (data);
    std::size_t i = 0;

    while (i < size && b[i] != 0)
    {
        const unsigned lead = b[i];
        std::size_t extra = 0;
        unsigned low = 0x80, high = 0xbf; // allowed range of the first continuation byte

        if (lead < 0x80)              { ++i; continue; }
        else if (lead >= 0xc2 && lead <= 0xdf) extra = 1;
        else if (lead == 0xe0)        { extra = 2; low = 0xa0; }
        else if (lead == 0xed)        { extra = 2; high = 0x9f; }
        else if (lead >= 0xe1 && lead <= 0xef) extra = 2;
        else if (lead == 0xf0)        { extra = 3; low = 0x90; }
        else if (lead == 0xf4)        { extra = 3; high = 0x8f; }
        else if (lead >= 0xf1 && lead <= 0xf3) extra = 3;
        else return false;

        if (size - i - 1 < extra)
            return false;

        for (std::size_t k = 1; k <= extra; ++k)
        {
            const unsigned c = b[i + k];
            if (k == 1 ? (c < low || c > high) : (c < 0x80 || c > 0xbf))
                return false;
        }

        i += extra + 1;
    }

    return true;
}

std::unique_ptr<juce::XmlElement> parseXmlSafely (const juce::String& text,
                                                  juce::String* whyRefused,
                                                  std::size_t maxBytes)
{
    setReason (whyRefused, {});

    if (text.getNumBytesAsUTF8() > maxBytes)
    {
        setReason (whyRefused, "the text is too large");
        return nullptr;
    }

    // Every walk over the text (the checks here and the parser's) steps over a UTF-8
    // sequence by its lead byte; a sequence cut off at the end would step past the text.
    if (! isWellFormedUtf8 (text.toRawUTF8(), text.getNumBytesAsUTF8()))
    {
        setReason (whyRefused, "the text is not valid UTF-8");
        return nullptr;
    }

    if (text.containsIgnoreCase ("<!DOCTYPE") || text.containsIgnoreCase ("<!ENTITY"))
    {
        setReason (whyRefused, "markup declarations (DOCTYPE, ENTITY) are not accepted");
        return nullptr;
    }

    if (hasLateProcessingInstruction (text.toRawUTF8(), text.getNumBytesAsUTF8()))
    {
        setReason (whyRefused, "processing instructions after the start of the document are not accepted");
        return nullptr;
    }

    if (const auto problem = checkMarkup (text); problem.isNotEmpty())
    {
        setReason (whyRefused, problem);
        return nullptr;
    }

    juce::XmlDocument document (text);
    auto element = document.getDocumentElement();

    if (element == nullptr)
    {
        const auto error = document.getLastParseError();
        setReason (whyRefused, "not well-formed XML" + (error.isNotEmpty() ? ": " + error : juce::String()));
    }

    return element;
}

namespace
{
std::filesystem::file_status statusOf (const juce::File& file)
{
    std::error_code error;
    return std::filesystem::status (std::filesystem::u8path (file.getFullPathName().toStdString()), error);
}
} // namespace

bool isRegularFile (const juce::File& file)
{
    return file != juce::File() && std::filesystem::is_regular_file (statusOf (file));
}

bool readTextFileSafely (const juce::File& file, juce::String& text,
                         juce::String* whyRefused, std::size_t maxBytes)
{
    text.clear();
    setReason (whyRefused, {});

    const auto status = file == juce::File() ? std::filesystem::file_status() : statusOf (file);

    if (! std::filesystem::exists (status))
    {
        setReason (whyRefused, "the file does not exist");
        return false;
    }

    if (! std::filesystem::is_regular_file (status))
    {
        setReason (whyRefused, "not a regular file");
        return false;
    }

    if ((std::uint64_t) file.getSize() > (std::uint64_t) maxBytes)
    {
        setReason (whyRefused, "the file is too large");
        return false;
    }

    juce::FileInputStream in (file);

    if (in.failedToOpen())
    {
        setReason (whyRefused, "the file cannot be read");
        return false;
    }

    // Read one byte beyond the limit so a file that grew since the check is still refused.
    juce::MemoryBlock data;
    const auto got = in.readIntoMemoryBlock (data, (juce::int64) maxBytes + 1);

    if ((std::size_t) got > maxBytes)
    {
        setReason (whyRefused, "the file is too large");
        return false;
    }

    // UTF-16 (with its byte-order mark) is decoded by the framework; anything else must be
    // well-formed UTF-8: the framework's UTF-8 strings are only safe to walk when it is.
    const auto* bytes = static_cast<const unsigned char*> (data.getData());
    const auto size = data.getSize();
    const bool utf16 = size >= 2 && ((bytes[0] == 0xff && bytes[1] == 0xfe) || (bytes[0] == 0xfe && bytes[1] == 0xff));
    const std::size_t bom = size >= 3 && bytes[0] == 0xef && bytes[1] == 0xbb && bytes[2] == 0xbf ? 3 : 0;

    if (! utf16 && ! isWellFormedUtf8 (reinterpret_cast<const char*> (bytes) + bom, size - bom))
    {
        setReason (whyRefused, "the file is not valid UTF-8");
        return false;
    }

    text = juce::String::createStringFromData (data.getData(), (int) data.getSize());
    return true;
}

std::unique_ptr<juce::XmlElement> readXmlFileSafely (const juce::File& file,
                                                     juce::String* whyRefused,
                                                     std::size_t maxBytes)
{
    juce::String text;

    if (! readTextFileSafely (file, text, whyRefused, maxBytes))
        return nullptr;

    return parseXmlSafely (text, whyRefused, maxBytes);
}
} // namespace brax
