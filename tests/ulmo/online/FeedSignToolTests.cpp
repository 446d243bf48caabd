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
    // tools/feedsign/sample-feed.json as published: signed once with the maker's private key by
    // brax_feed_sign, and kept in the framework's multi-line form, which verifies as well.
    const auto text = juce::File (juce::CharPointer_UTF8 (BRAX_SAMPLE_FEED)).loadFileAsString();
    ASSERT_TRUE (text.contains ("\"sig\""));

    const auto parsed = parseSignedJson (text, productFeedKey());
    ASSERT_TRUE (parsed.isObject());
    EXPECT_EQ (parsed.getProperty ("product", {}).toString(), "BRAX TX9");
    // It offers this platform's download, under the name the module reads.
    const auto download = parsed.getProperty ("download", {}).getProperty (juce::Identifier (downloadPlatformKey()), {});
    EXPECT_TRUE (download.toString().startsWith ("https://")) << downloadPlatformKey();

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
