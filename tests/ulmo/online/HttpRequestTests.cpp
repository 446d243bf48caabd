#include "FeedTestSupport.h"
#include "LocalHttpServer.h"

using namespace ulmo::online;

namespace
{
LocalHttpServer::Response ok (std::string body) { return { 200, std::move (body) }; }

juce::String headerValue (const std::string& block, const char* name)
{
    return juce::String (block).fromFirstOccurrenceOf (juce::String (name) + ":", false, true)
                               .upToFirstOccurrenceOf ("\r\n", false, false).trim();
}
} // namespace

TEST (HttpRequest, UserAgentNamesProductVersionAndSystem)
{
    EXPECT_EQ (userAgent(), "BRAX TX9/1.0.1 (" + juce::SystemStats::getOperatingSystemName() + ")");
}

TEST (HttpRequest, GetSendsOnlyTheUserAgentAndPostAddsTheJsonType)
{
    LocalHttpServer server;
    server.set ("/get", ok ("got"));
    server.set ("/post", ok ("posted"));

    EXPECT_EQ (httpRequest (juce::URL (server.url ("/get")), {}, 5000), "got");
    EXPECT_EQ (httpRequest (juce::URL (server.url ("/post")), juce::String::fromUTF8 ("{\"a\": \"\xc3\xa9\"}"), 5000), "posted");

    const auto requests = server.received();
    ASSERT_EQ (requests.size(), 2u);

    EXPECT_EQ (requests[0].method, "GET");
    EXPECT_EQ (headerValue (requests[0].headerBlock, "User-Agent"), userAgent());
    EXPECT_FALSE (juce::String (requests[0].headerBlock).containsIgnoreCase ("Content-Type"));

    EXPECT_EQ (requests[1].method, "POST");
    EXPECT_EQ (requests[1].body, "{\"a\": \"\xc3\xa9\"}");
    EXPECT_EQ (headerValue (requests[1].headerBlock, "Content-Type"), "application/json");
    const juce::String block (requests[1].headerBlock);
    EXPECT_LT (block.indexOf ("User-Agent:"), block.indexOf ("Content-Type:")) << "User-Agent first";
}

TEST (HttpRequest, FailuresGiveAnEmptyText)
{
    LocalHttpServer server, other;
    const std::string cap (maxAnswerBytes, 'x');

    server.set ("/404", { 404, "missing" });
    server.set ("/500", { 500, "broken" });
    server.set ("/at-cap", ok (cap));
    server.set ("/over-cap", ok (cap + "y"));
    server.set ("/over-cap-unannounced", { 200, cap + "y", {}, false });
    server.set ("/to-http", { 302, "", { "Location: " + other.url ("/feed").toStdString() } });
    server.set ("/to-relative", { 301, "", { "Location: /feed" } });
    server.set ("/feed", ok ("feed"));
    other.set ("/feed", ok ("feed"));

    EXPECT_EQ (httpRequest (juce::URL (server.url ("/feed")), {}, 5000), "feed");
    EXPECT_EQ (httpRequest (juce::URL (server.url ("/at-cap")), {}, 5000).length(), maxAnswerBytes);

    for (auto* path : { "/404", "/500", "/over-cap", "/over-cap-unannounced", "/to-http", "/to-relative" })
        EXPECT_EQ (httpRequest (juce::URL (server.url (path)), {}, 5000), "") << path;

    EXPECT_EQ (other.totalHits(), 0) << "a redirect to http is not followed";
    EXPECT_EQ (server.hits ("/feed"), 1) << "nor a relative one from an http address";

    // Nothing listens on a port that was just closed.
    int closedPort = 0;
    {
        LocalHttpServer gone;
        closedPort = gone.port();
    }
    EXPECT_EQ (httpRequest (juce::URL ("http://127.0.0.1:" + juce::String (closedPort) + "/feed"), {}, 2000), "");

    EXPECT_EQ (httpRequest (juce::URL ("ftp://127.0.0.1/feed"), {}, 2000), "");
}

TEST (HttpRequest, SlowAnswerTimesOut)
{
    LocalHttpServer server;
    server.set ("/slow", { 200, "late", {}, true, true });

    LocalHttpServer::Response stalled { 200, std::string (1000, 'x'), {}, true, true };
    stalled.holdAfterBody = 400;
    server.set ("/stalled", stalled);

    EXPECT_EQ (httpRequest (juce::URL (server.url ("/slow")), {}, 1000), "");
    EXPECT_EQ (httpRequest (juce::URL (server.url ("/stalled")), {}, 1000), "") << "a cut body is no answer";
    EXPECT_TRUE (server.isHolding()) << "given up before the server answered";
    EXPECT_EQ (server.totalHits(), 2);
    server.release();
}

TEST (HttpRequest, LocalFileIsReadInFull)
{
    auto file = juce::File::createTempFile (".json");
    ASSERT_TRUE (file.replaceWithText ("{\"local\": true}"));
    EXPECT_EQ (httpRequest (juce::URL (file), {}, 1000), "{\"local\": true}");

    ASSERT_TRUE (file.replaceWithText (juce::String::repeatedString ("z", maxAnswerBytes + 1)));
    EXPECT_EQ (httpRequest (juce::URL (file), {}, 1000), "");
    file.deleteFile();
}

TEST (HttpRequest, AddressRules)
{
    struct Case { const char* address; bool loopback; bool acceptable; };
    const Case cases[] = {
        { "https://www.ulmodsp.com/updates/brax.json", false, true },
        { "HTTPS://www.ulmodsp.com/x",                 false, true },
        { "http://www.ulmodsp.com/updates/brax.json",  false, false },
        { "http://127.0.0.1:8080/feed",                true,  true },
        { "http://127.1.2.3/feed",                     true,  true },
        { "http://localhost:99/feed",                  true,  true },
        { "http://[::1]:99/feed",                      true,  true },
        { "http://127.0.0.1.example.com/feed",         false, false },
        { "http://user@127.0.0.1.evil/feed",           false, false },
        { "http://evil@127.0.0.1/feed",                true,  true },
        { "https://",                                  false, false },
        { "file:///tmp/feed.json",                     false, false },
        { "ftp://127.0.0.1/feed",                      false, false },
        { "",                                          false, false },
    };

    for (auto& c : cases)
    {
        EXPECT_EQ (isLoopbackAddress (juce::URL (c.address)), c.loopback) << c.address;
        EXPECT_EQ (isAcceptableFeedAddress (c.address), c.acceptable) << c.address;
    }
}
