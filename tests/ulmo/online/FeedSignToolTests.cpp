#include "FeedTestSupport.h"
#include "LocalHttpServer.h"

#include "tools/feedsign/FeedSigning.h"
#include "ulmo/online/FeedKey.h"

using namespace ulmo::online;

namespace
{
juce::File openssl()
{
    return juce::File ("/usr/bin/openssl");
}

/** Runs openssl with an argument list (no shell); true when it succeeded. */
bool runOpenssl (const juce::StringArray& args)
{
    juce::StringArray command { openssl().getFullPathName() };
    command.addArray (args);

    juce::ChildProcess process;
    if (! process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return false;

    process.readAllProcessOutput();
    return process.waitForProcessToFinish (120000) && process.getExitCode() == 0;
}
} // namespace

TEST (FeedSignTool, SignsWithOpenSslKeysAndTamperingIsCaught)
{
    if (! openssl().existsAsFile())
        GTEST_SKIP() << "openssl is not installed";

    juce::TemporaryFile pkcs8File (".pem"), pkcs1File (".pem"), shortFile (".pem"), encryptedFile (".pem");
    ASSERT_TRUE (runOpenssl ({ "genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048", "-out", pkcs8File.getFile().getFullPathName() }));
    ASSERT_TRUE (runOpenssl ({ "genrsa", "-traditional", "-out", pkcs1File.getFile().getFullPathName(), "2048" }));
    ASSERT_TRUE (runOpenssl ({ "genrsa", "-out", shortFile.getFile().getFullPathName(), "1024" }));
    ASSERT_TRUE (runOpenssl ({ "genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048", "-aes-128-cbc",
                               "-pass", "pass:secret", "-out", encryptedFile.getFile().getFullPathName() }));

    const auto feed = juce::String::fromUTF8 ("{\n  \"product\": \"BRAX TX9\",\n  \"latest\": \"1.0.2\",\n  \"released\": \"2026-12-01\",\n"
                                              "  \"notes\": [\"Caf\xc3\xa9 \xe2\x86\x92 faster\", \"Tab\\tand \\u0007 bell\"],\n"
                                              "  \"download\": {\"linux\": \"https://example.invalid/brax.tar.gz\"},\n  \"critical\": false,\n"
                                              "  \"sig\": \"stale\"\n}\n");

    for (auto* file : { &pkcs8File, &pkcs1File })
    {
        feedsign::KeyPair keys;
        juce::String error;
        ASSERT_TRUE (feedsign::readPrivateKeyPem (file->getFile().loadFileAsString(), keys, error)) << error;
        EXPECT_EQ (keyHexDigits (keys.publicKey), 512);

        const auto signedFeed = feedsign::signFeed (feed, keys, error);
        ASSERT_TRUE (signedFeed.isNotEmpty()) << error;
        EXPECT_FALSE (signedFeed.containsChar ('\n')) << "one line";
        EXPECT_TRUE (signedFeed.endsWith ("\"}")) << "sig written last";

        const auto parsed = parseSignedJson (signedFeed, keys.publicKey);
        ASSERT_TRUE (parsed.isObject());
        EXPECT_EQ (parsed.getProperty ("notes", {})[0].toString(), juce::String::fromUTF8 ("Caf\xc3\xa9 \xe2\x86\x92 faster"));

        // The framework's multi-line form of the same object still verifies; a changed value does not.
        EXPECT_TRUE (parseSignedJson (juce::JSON::toString (parsed), keys.publicKey).isObject());
        EXPECT_FALSE (parseSignedJson (signedFeed.replace ("1.0.2", "1.0.3"), keys.publicKey).isObject());
        EXPECT_FALSE (parseSignedJson (signedFeed, productFeedKey()).isObject());
    }

    struct Refused { const char* name; juce::String pem; };
    const Refused refused[] = {
        { "shorter than 2048 bits", shortFile.getFile().loadFileAsString() },
        { "encrypted",              encryptedFile.getFile().loadFileAsString() },
        { "not PEM",                "hello" },
        { "broken body",            "-----BEGIN PRIVATE KEY-----\nAAAA!!!!\n-----END PRIVATE KEY-----\n" },
        { "truncated",              pkcs8File.getFile().loadFileAsString().substring (0, 200) + "\n-----END PRIVATE KEY-----\n" },
    };

    for (auto& r : refused)
    {
        feedsign::KeyPair keys;
        juce::String error;
        EXPECT_FALSE (feedsign::readPrivateKeyPem (r.pem, keys, error)) << r.name;
        EXPECT_TRUE (error.isNotEmpty()) << r.name;
    }
}

TEST (FeedSignTool, PublishedSampleVerifiesWithTheProductKey)
{
    // tools/feedsign/sample-feed.json, signed once with the maker's private key by brax_feed_sign.
    const juce::String text = R"feed({"product": "BRAX TX9", "latest": "1.0.1", "released": "2026-12-14", "notes": ["Sample feed signed with the maker's key: the current version, so nothing is offered."], "download": {"win": "https://www.ulmodsp.com/downloads/brax-tx9-1.0.1-win.exe", "linux": "https://www.ulmodsp.com/downloads/brax-tx9-1.0.1-linux.tar.gz"}, "critical": false, "sig": "27223947e2adc4fd83527f97b6ee9d24a543e57a094ebe4a3f50084298dfc0c6824ed25581dd436b7c9cecb8a47154ee61ec0ddf868ea6d323b5a12b228f93916036635abc55d9f5b639ac220224255ea8f86d4a16cc016a6225628ca6c9bc44e430df53d047d8971251ef98ec656c319aa867a66d3b210c5f2af59a9d8f7a145058ddd590c0c2a69581adcc605cd25322134ce5b90026a4521761b51368d2c1e44b04a1455745cf67a9435bd5440be7ad823147762557414dcd48dfd4ef97b549458150574762cc8d71e6c13feb44ff2e4e12c67807264ca908f3fba97368c47d163f694c96181b91c7f9650b3bf306d9fd0b9e32ca09029b136408e9153c2533ff0103a3352c20ae1c37764d21da79f1d7ea52a762ad0f91944e760ee49fec1f040bef355209562a69011c85bba2eb4c6c15a3dc4b25db69669a9eadb199ff48eaa80b8543a7db24111d91e87b5d1e3878a85bb5a0c5daa1d7abbe946d5fcf67ac1bb2f6d8923c76fe7748f6b8e7227de34a18f2bd415051041256d08f6f55"})feed";

    const auto parsed = parseSignedJson (text, productFeedKey());
    ASSERT_TRUE (parsed.isObject());
    EXPECT_EQ (parsed.getProperty ("product", {}).toString(), "BRAX TX9");

    EXPECT_FALSE (parseSignedJson (text.replace ("\"critical\": false", "\"critical\": true"), productFeedKey()).isObject());
    EXPECT_FALSE (parseSignedJson (text, feedtest::keys().publicKey).isObject());

    // Served to the checker with the module's own key: verified, and nothing newer on offer.
    feedtest::CheckerOnTestKey fixture;
    UpdateCheckerTestAccess::setFeedKey (fixture.checker, productFeedKey());
    LocalHttpServer server;
    server.set ("/brax.json", { 200, text.toStdString() });
    ulmo::settings::setValue (ulmo::settings::key::updateUrl, server.url ("/brax.json"));

    EXPECT_FALSE (fixture.checker.runCheck (true));
    EXPECT_EQ (fixture.checker.getState(), UpdateChecker::upToDate);
    EXPECT_EQ (server.hits ("/brax.json"), 1);
}
