/*
 * Checks the guarded XML reader. parseXmlSafely must return a tree and clear its reason string for
 * ordinary documents, and return null with a reason for empty, cut-off, declaration-bearing,
 * instruction-bearing or over-deep text. The size limit is checked both for text and for
 * readXmlFileSafely, which must also refuse folders and missing files and read a file that starts
 * with a UTF-8 byte-order mark. isWellFormedUtf8 is checked on raw byte strings. The depth cases
 * are built by nested from brax::maxXmlDepth, so the boundary follows that constant.
 */
#include "core/SafeXml.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// The label is streamed with each failure so a broken case names itself; text is a juce::String
// because the depth cases are built at run time.
struct RefusalCase
{
    const char* label;
    juce::String text;
};

// Gives depth opening tags followed by as many closing ones, so nested (2) is <e><e></e></e>: well
// formed at any depth, leaving depth as the only thing under test.
juce::String nested (int depth)
{
    juce::String open, close;
    for (int i = 0; i < depth; ++i)
    {
        open << "<e>";
        close << "</e>";
    }
    return open + close;
}
} // namespace

TEST (SafeXml, AcceptsOrdinaryDocuments)
{
    const juce::String texts[] = {
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<BRAXPRESET input=\"1.5\" output=\"-2.0\"/>\r\n",
        "<?xml version=\"1.0\"?><?xml-stylesheet href=\"a.css\"?><BRAX/>",
        "<BRAX><PARAM id=\"a\" value=\"1\"/><!-- note --><X><![CDATA[<not a tag>]]></X></BRAX>",
        "<A t=\"a &gt; b &amp; c\" u='x/&lt;!DOCTYPE'/>",
        nested (brax::maxXmlDepth),
    };

    for (const auto& text : texts)
    {
        // The reason starts non-empty so the isEmpty check below proves a successful parse clears
        // it rather than leaving it untouched.
        juce::String why = "stale";
        auto xml = brax::parseXmlSafely (text, &why);
        EXPECT_NE (xml, nullptr) << text << " -> " << why;
        EXPECT_TRUE (why.isEmpty());
    }

    // Called with only the text; also checks that entities in attributes are decoded, so the
    // attribute reads back as a > b & c.
    auto xml = brax::parseXmlSafely ("<A t=\"a &gt; b &amp; c\"/>");
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getStringAttribute ("t"), "a > b & c");
}

TEST (SafeXml, RefusesHostileOrBrokenText)
{
    // Every entry must give null and a reason. Declarations are refused before the root and inside
    // it alike, while an instruction is refused inside an element even though one before the root
    // is accepted above. The depth pair sits one past the accepted limit and far past it.
    const RefusalCase cases[] = {
        { "empty", "" },
        { "not xml", "hello there" },
        { "cut inside a tag", "<BRAXPRESET input=\"1\"" },
        { "cut inside an element", "<BRAX><PARAM id=\"a\"/>" },
        { "stray end tag", "<a/></a>" },
        { "doctype naming a file",
          "<?xml version=\"1.0\"?><!DOCTYPE x [<!ENTITY e SYSTEM \"/etc/passwd\">]><BRAXPRESET a=\"&e;\"/>" },
        { "lower-case doctype", "<!doctype x SYSTEM \"file:///etc/hostname\"><x/>" },
        { "entity after root start", "<x><!ENTITY e \"boom\"></x>" },
        { "other declaration", "<x><!ELEMENT y ANY></x>" },
        { "instruction inside an element", "<a><?p?>x</a>" },
        { "instruction deeper in", "<?xml version=\"1.0\"?><BRAX><PARAM id=\"a\"/><?xml version=\"1.0\"?>k</BRAX>" },
        { "too deep", nested (brax::maxXmlDepth + 1) },
        { "far too deep", nested (3000) },
    };

    for (const auto& c : cases)
    {
        juce::String why;
        EXPECT_EQ (brax::parseXmlSafely (c.text, &why), nullptr) << c.label;
        EXPECT_TRUE (why.isNotEmpty()) << c.label;
    }
}

TEST (SafeXml, SizeLimitAppliesToTextAndFiles)
{
    // The text is 2000 characters plus 9 of markup, 2009 in all, so a limit of 4096 admits it and
    // 1000 refuses it.
    const auto text = "<A v=\"" + juce::String::repeatedString ("x", 2000) + "\"/>";
    EXPECT_NE (brax::parseXmlSafely (text, nullptr, 4096), nullptr);
    EXPECT_EQ (brax::parseXmlSafely (text, nullptr, 1000), nullptr);

    // createTempFile only names a fresh path; createDirectory makes it a folder for the test
    // files, which deleteRecursively removes at the end.
    const auto folder = juce::File::createTempFile ("safexml");
    ASSERT_TRUE (folder.createDirectory());
    const auto file = folder.getChildFile ("a.xml");
    ASSERT_TRUE (file.replaceWithText (text));

    EXPECT_NE (brax::readXmlFileSafely (file, nullptr, 4096), nullptr);

    juce::String why;
    EXPECT_EQ (brax::readXmlFileSafely (file, &why, 1000), nullptr);
    EXPECT_TRUE (why.isNotEmpty());
    // The reason is not cleared between these calls, so these two checks rest only on the null
    // result.
    EXPECT_EQ (brax::readXmlFileSafely (folder, &why), nullptr) << "a folder is not a file";
    EXPECT_EQ (brax::readXmlFileSafely (folder.getChildFile ("missing.xml"), &why), nullptr);

    // A UTF-8 byte-order mark and non-ASCII text survive.
    const auto bom = folder.getChildFile ("bom.xml");
    juce::MemoryOutputStream bytes;
    // The mark is written as raw bytes ahead of the text so the file really starts with it; the
    // attribute must still come back unchanged.
    bytes.writeByte ((char) 0xef); bytes.writeByte ((char) 0xbb); bytes.writeByte ((char) 0xbf);
    bytes << "<A n=\"" << juce::String (juce::CharPointer_UTF8 ("Caf\xc3\xa9")) << "\"/>";
    ASSERT_TRUE (bom.replaceWithData (bytes.getData(), bytes.getDataSize()));
    auto xml = brax::readXmlFileSafely (bom);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getStringAttribute ("n"), juce::String (juce::CharPointer_UTF8 ("Caf\xc3\xa9")));

    folder.deleteRecursively();
}

TEST (SafeXml, WellFormedUtf8)
{
    // ok says whether isWellFormedUtf8 must accept the bytes. The length is passed explicitly, so
    // a case built with an embedded zero byte shows that checking stops there and the bytes after
    // it are not judged.
    const struct { const char* label; std::string bytes; bool ok; } cases[] = {
        { "ASCII", "<a b=\"c\"/>", true },
        { "two bytes (micro sign)", "\xc2\xb5s", true },
        { "three bytes (arrow)", "\xe2\x86\x92", true },
        { "four bytes", "\xf0\x9f\x98\x80", true },
        { "highest code point", "\xf4\x8f\xbf\xbf", true },
        { "stops at a zero byte", std::string ("ok\0\xff", 4), true },
        { "stray continuation", "a\x80", false },
        { "overlong two bytes", "\xc0\xaf", false },
        { "overlong three bytes", "\xe0\x80\xaf", false },
        { "surrogate", "\xed\xa0\x80", false },
        { "above U+10FFFF", "\xf4\x90\x80\x80", false },
        { "five-byte form", "\xf8\x88\x80\x80\x80", false },
        { "lead byte FF", "\xff", false },
        { "cut at the end", "\xe2\x86", false },
        { "lead before ASCII", "\xf0" "AM", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (brax::isWellFormedUtf8 (c.bytes.data(), c.bytes.size()), c.ok) << c.label;
}
