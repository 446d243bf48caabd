// Signs an update feed with the maker's private key:
//
//     brax_feed_sign <feed.json> <private-key.pem> [<signed-feed.json>]
//
// The signed feed (one line of JSON, "sig" last) goes to the output file, or to standard
// output when none is given. The key file is read and never copied or printed.
#include "FeedSigning.h"

#include "ulmo/online/FeedKey.h"
#include "ulmo/online/UpdateChecker.h"

#include "tools/common/CommandLine.h"

#include <iostream>
#include <string>
#include <vector>

int main (int argc, char** argv)
{
    std::vector<std::string> files;
    brax::tools::CommandLine line (argc, argv, "usage: brax_feed_sign <feed.json> <private-key.pem> [<signed-feed.json>]");
    while (line.more())
        line.operand (files) || line.refuseUnknown();
    if (files.size() < 2 || files.size() > 3)
        line.refuse (files.size() < 2 ? "the feed and the private key are needed" : "more than three files named");
    if (const int status = line.verdict(); status >= 0)
        return status;

    const auto cwd = juce::File::getCurrentWorkingDirectory();
    const auto named = [&] (size_t i) { return cwd.getChildFile (juce::String::fromUTF8 (files[i].c_str())); };
    const auto feedFile = named (0);
    const auto keyFile = named (1);

    if (! feedFile.existsAsFile())
    {
        std::cerr << "no feed file " << feedFile.getFullPathName()
                  << " (write one like tools/feedsign/sample-feed.json)\n";
        return 1;
    }
    if (feedFile.getSize() > ulmo::online::maxAnswerBytes)
    {
        std::cerr << feedFile.getFullPathName() << " is larger than the module accepts (" << ulmo::online::maxAnswerBytes
                  << " bytes)\n";
        return 1;
    }
    if (! keyFile.existsAsFile())
    {
        std::cerr << "no private key file " << keyFile.getFullPathName()
                  << " (the maker keeps it outside the repository)\n";
        return 1;
    }

    feedsign::KeyPair keys;
    juce::String error;

    if (keyFile.getSize() > 64 * 1024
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

    if (files.size() == 3)
    {
        const auto out = named (2);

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
