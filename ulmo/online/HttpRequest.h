#pragma once
#include <juce_core/juce_core.h>

#include <functional>

namespace ulmo::online
{

/** How the online services reach the network: url, body (empty for a GET), time-out in ms;
    returns the answer's body, or an empty text on any failure. */
using FetchFunction = std::function<juce::String (const juce::URL&, const juce::String&, int)>;

/** The longest answer body httpRequest accepts (far above any feed); a longer one is a failure. */
constexpr int maxAnswerBytes = 64 * 1024;

/** The most redirects one request follows. */
constexpr int maxRedirects = 5;

/** "BRAX TX9/1.0.1 (<operating system>)", sent as the User-Agent of every request. */
juce::String userAgent();

/** One HTTP request on the calling (worker) thread, blocking it.

    A non-empty body makes it a POST of that body as UTF-8 with "Content-Type: application/json";
    an empty body a GET. Returns the body of a 200 answer, or an empty text when there is no
    connection, the status is not 200, the body is longer than maxAnswerBytes, the whole
    request takes longer than timeoutMs, a redirect leads anywhere but to an https address,
    or the calling juce::Thread is asked to exit (the transfer is then cancelled at once).
    A local file URL is read as an answer with status 200 would be. */
juce::String httpRequest (const juce::URL& url, const juce::String& body, int timeoutMs);

/** True for http(s) addresses whose host is the loopback interface (127.x.x.x, ::1, localhost). */
bool isLoopbackAddress (const juce::URL& url);

/** True for an https address with a host, and for an http address on the loopback interface. */
bool isSecureOrLoopbackAddress (const juce::URL& url);

} // namespace ulmo::online
