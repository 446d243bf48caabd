// Signs an update feed with the maker's private key:
//
//     brax_feed_sign <feed.json> <private-key.pem> [<signed-feed.json>]
//
// The signed feed (one line of JSON, "sig" last) goes to the output file, or to standard
// output when none is given. The key file is read and never copied or printed.
#include "FeedSigning.h"

#include "ulmo/online/FeedKey.h"
#include "ulmo/online/UpdateChecker.h"

#include <iostream>

int main (int argc, char** argv)
{
    if (argc < 3 || argc > 4)
    {
        std::cerr << "usage: brax_feed_sign <feed.json> <private-key.pem> [<signed-feed.json>]\n";
        return 2;
    }

    const auto cwd = juce::File::getCurrentWorkingDirectory();
    const auto feedFile = cwd.getChildFile (juce::String (juce::CharPointer_UTF8 (argv[1])));
    const auto keyFile = cwd.getChildFile (juce::String (juce::CharPointer_UTF8 (argv[2])));

    if (! feedFile.existsAsFile() || feedFile.getSize() > ulmo::online::maxAnswerBytes)
    {
        std::cerr << "cannot read the feed (missing, or larger than the module accepts)\n";
        return 1;
    }

    feedsign::KeyPair keys;
    juce::String error;

    if (! keyFile.existsAsFile() || keyFile.getSize() > 64 * 1024
        || ! feedsign::readPrivateKeyPem (keyFile.loadFileAsString(), keys, error))
    {
        std::cerr << "cannot use the private key: " << (error.isEmpty() ? "unreadable file" : error) << "\n";
        return 1;
    }

    const auto signedFeed = feedsign::signFeed (feedFile.loadFileAsString(), keys, error);

    if (signedFeed.isEmpty())
    {
        std::cerr << "cannot sign the feed: " << error << "\n";
        return 1;
    }

    if (keys.publicKey != ulmo::online::productFeedKey())
        std::cerr << "warning: this key is not the one the module embeds; the product will refuse this feed\n";

    const auto parsed = juce::JSON::parse (signedFeed);
    if (parsed.getProperty ("product", {}).toString() != ulmo::online::feedProductName)
        std::cerr << "warning: \"product\" is not \"" << ulmo::online::feedProductName << "\"; the product will refuse this feed\n";

    if (argc == 4)
    {
        const auto out = cwd.getChildFile (juce::String (juce::CharPointer_UTF8 (argv[3])));

        if (! out.replaceWithText (signedFeed + "\n", false, false, "\n"))
        {
            std::cerr << "cannot write " << out.getFullPathName() << "\n";
            return 1;
        }
    }
    else
    {
        std::cout << signedFeed << "\n";
    }

    return 0;
}
