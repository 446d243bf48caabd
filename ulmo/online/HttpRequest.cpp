/*
 * Performs one blocking HTTP GET or JSON POST for the online services and decides which addresses
 * count as https or loopback. authorityOf splits an address into scheme, host and origin by plain
 * text scanning, and the loopback, https and redirect checks all build on it. httpRequest follows
 * redirects itself, one hop at a time, so each new address can be checked. One deadline is shared
 * across all hops, and the body is capped at maxAnswerBytes. A CancelOnExit listener aborts the
 * transfer when the worker thread is told to exit.
 */
#include "ulmo/online/HttpRequest.h"

#include <atomic>

namespace ulmo::online
{
namespace
{
// All fields stay empty when the address has no scheme, which makes every scheme check fail.
struct Authority
{
    juce::String scheme; // lower case
    juce::String host;   // lower case, without brackets
    juce::String origin; // scheme://authority as written
};

Authority authorityOf (const juce::String& address)
{
    Authority a;
    const int schemeEnd = address.indexOf ("://");

    // A missing "://", or one at position 0, means there is no scheme.
    if (schemeEnd <= 0)
        return a;

    a.scheme = address.substring (0, schemeEnd).toLowerCase();

    const int start = schemeEnd + 3;
    int end = address.length();

    // The authority ends at the first '/', '?' or '#' after the scheme, so in user@h:81/p?q it is
    // user@h:81.
    for (auto stop : { '/', '?', '#' })
    {
        const int i = address.indexOfChar (start, stop);
        if (i >= 0 && i < end)
            end = i;
    }

    a.origin = address.substring (0, end);

    auto hostPort = address.substring (start, end);
    // User info before the last '@' is dropped so it cannot pass for the host; without an '@' the
    // whole text is kept.
    hostPort = hostPort.fromLastOccurrenceOf ("@", false, false);

    // A bracketed IPv6 literal keeps its colons, so [::1]:8080 gives ::1; otherwise the first ':'
    // starts the port, so h:81 gives h.
    if (hostPort.startsWithChar ('['))
        a.host = hostPort.substring (1).upToFirstOccurrenceOf ("]", false, false);
    else
        a.host = hostPort.upToFirstOccurrenceOf (":", false, false);

    a.host = a.host.toLowerCase();
    return a;
}

bool isLoopbackHost (const juce::String& host)
{
    if (host == "localhost" || host == "::1")
        return true;

    // 127.0.0.0/8 written as four decimal parts.
    juce::StringArray parts;
    parts.addTokens (host, ".", {});

    if (parts.size() != 4 || parts[0] != "127")
        return false;

    for (auto& p : parts)
        if (p.isEmpty() || ! p.containsOnly ("0123456789") || p.length() > 3 || p.getIntValue() > 255)
            return false;

    return true;
}

bool isHttpsWithHost (const juce::String& address)
{
    const auto a = authorityOf (address);
    return a.scheme == "https" && a.host.isNotEmpty();
}

/** Resolves a Location header against the address that answered with it. */
juce::String resolveRedirect (const juce::String& current, juce::String location)
{
    location = location.trim();

    if (location.isEmpty())
        return {};

    // Any text containing "://" is taken as absolute and returned unchanged; the caller still
    // requires https.
    if (location.contains ("://"))
        return location;

    const auto a = authorityOf (current);

    // A location starting with "//" keeps the current scheme and replaces the authority.
    if (location.startsWith ("//"))
        return a.scheme + ":" + location;

    if (location.startsWithChar ('/'))
        return a.origin + location;

    // A relative path: replace the last segment of the current path.
    auto path = current.substring (a.origin.length());
    // The query and fragment are cut first, so a '/' inside them is not taken as part of the path;
    // current /a/b?c with location d gives /a/d.
    path = path.upToFirstOccurrenceOf ("?", false, false).upToFirstOccurrenceOf ("#", false, false);
    return a.origin + path.upToLastOccurrenceOf ("/", true, false) + location;
}

/** Cancels a transfer when the worker thread running it is asked to exit. */
class CancelOnExit final : private juce::Thread::Listener
{
public:
    // Registers only when called on a juce::Thread; on any other thread exitRequested stays false
    // and nothing cancels the stream.
    explicit CancelOnExit (juce::WebInputStream& s)
        : stream (s), thread (juce::Thread::getCurrentThread())
    {
        if (thread != nullptr)
            thread->addListener (this);
    }

    ~CancelOnExit() override
    {
        // removeListener waits for a running exitSignalSent call to return.
        if (thread != nullptr)
            thread->removeListener (this);
    }

    bool exitRequested() const
    {
        return thread != nullptr && thread->threadShouldExit();
    }

private:
    // Called by the thread that asks the worker to exit; cancelling the stream lets a blocked
    // connect or read give up.
    void exitSignalSent() override
    {
        stream.cancel();
    }

    juce::WebInputStream& stream;
    juce::Thread* thread;
};

juce::String readLocalFile (const juce::URL& url)
{
    const auto file = url.getLocalFile();

    // The size is checked first, and the read is capped one byte over the limit, so a file that
    // grew in between is still refused.
    if (! file.existsAsFile() || file.getSize() > maxAnswerBytes)
        return {};

    juce::FileInputStream in (file);

    if (! in.openedOk())
        return {};

    juce::MemoryBlock data;

    if (in.readIntoMemoryBlock (data, maxAnswerBytes + 1) > (size_t) maxAnswerBytes)
        return {};

    return juce::String::createStringFromData (data.getData(), (int) data.getSize());
}
} // namespace

juce::String userAgent()
{
   #ifdef BRAX_VERSION_STRING
    const juce::String version (BRAX_VERSION_STRING);
   #else
    const juce::String version ("1.0.1");
   #endif

    return juce::String ("BRAX TX9") + "/" + version + " (" + juce::SystemStats::getOperatingSystemName() + ")";
}

bool isLoopbackAddress (const juce::URL& url)
{
    const auto a = authorityOf (url.toString (false));
    return (a.scheme == "http" || a.scheme == "https") && isLoopbackHost (a.host);
}

bool isSecureOrLoopbackAddress (const juce::URL& url)
{
    const auto address = url.toString (false);
    // Plain http passes only when the host is loopback; every other http address gives false.
    return isHttpsWithHost (address) || (authorityOf (address).scheme == "http" && isLoopbackAddress (url));
}

juce::String httpRequest (const juce::URL& url, const juce::String& body, int timeoutMs)
{
    // File URLs skip the network, the scheme check, the deadline and the redirect rules.
    if (url.isLocalFile())
        return readLocalFile (url);

    {
        const auto scheme = authorityOf (url.toString (false)).scheme;
        if (scheme != "http" && scheme != "https")
            return {};
    }

    // A negative time-out counts as zero, which makes the first loop check return empty at once.
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + (double) juce::jmax (0, timeoutMs);
    auto timeLeft = [deadline] { return (int) (deadline - juce::Time::getMillisecondCounterHiRes()); };

    juce::URL current = url;
    bool post = body.isNotEmpty();

    if (post)
        current = url.withPOSTData (juce::MemoryBlock (body.toRawUTF8(), body.getNumBytesAsUTF8()));

    // Hop 0 is the first request, so with maxRedirects at 5 there are at most six connections.
    for (int hop = 0; hop <= maxRedirects; ++hop)
    {
        if (juce::Thread::currentThreadShouldExit() || timeLeft() <= 0)
            return {};

        auto headers = "User-Agent: " + userAgent();
        if (post)
            headers << "\r\nContent-Type: application/json";

        // Redirects are followed here, one at a time, so that every hop can be checked.
        juce::WebInputStream stream (current, post);
        // Each connection gets only the time left (at least 1 ms), so a late hop cannot run past
        // the shared deadline by a full time-out of its own.
        stream.withExtraHeaders (headers)
              .withConnectionTimeout (juce::jmax (1, timeLeft()))
              .withNumRedirectsToFollow (0);

        CancelOnExit cancelOnExit (stream);

        // Exit is checked again after connect, because a cancel during connect can end it early.
        if (cancelOnExit.exitRequested() || ! stream.connect (nullptr) || cancelOnExit.exitRequested())
            return {};

        const int status = stream.getStatusCode();

        if (status == 301 || status == 302 || status == 303 || status == 307 || status == 308)
        {
            // A missing Location header resolves to an empty text, which the https check below
            // refuses.
            const auto next = resolveRedirect (current.toString (! post),
                                               stream.getResponseHeaders().getValue ("Location", {}));

            // A redirect may only lead to an https address.
            if (! isHttpsWithHost (next))
                return {};

            // Only 307 and 308 keep the POST and its body; 301, 302 and 303 make the next hop a
            // GET.
            const bool keepBody = post && (status == 307 || status == 308);
            current = juce::URL (next);

            if (keepBody)
                current = current.withPOSTData (juce::MemoryBlock (body.toRawUTF8(), body.getNumBytesAsUTF8()));

            post = keepBody;
            continue;
        }

        if (status != 200)
            return {};

        // A negative length means none was announced; then only the running cap below limits the
        // body.
        const auto announced = stream.getTotalLength();

        if (announced > maxAnswerBytes)
            return {};

        juce::MemoryOutputStream data;
        char buffer[4096];

        for (;;)
        {
            if (cancelOnExit.exitRequested() || timeLeft() <= 0)
                return {};

            const int n = stream.read (buffer, (int) sizeof (buffer));

            if (n <= 0)
                break;

            data.write (buffer, (size_t) n);

            if (data.getDataSize() > (size_t) maxAnswerBytes)
                return {};
        }

        // A body that ends early, ends with an error, or differs in size from the announced length
        // gives an empty answer, so a truncated feed is never returned.
        if (cancelOnExit.exitRequested() || stream.isError() || ! stream.isExhausted()
            || (announced >= 0 && (juce::int64) data.getDataSize() != announced))
            return {};

        return juce::String::createStringFromData (data.getData(), (int) data.getDataSize());
    }

    return {}; // too many redirects
}

} // namespace ulmo::online
