/*
 * The constructor binds, listens and then starts the accept thread, which polls every 50 ms and
 * gives each connection a handler thread. A handler reads the request, records it, looks up the
 * response for its path, and then either sends it or holds the connection. One mutex guards the
 * routes, the recorded requests, the handler list and the hold counters. The condition variable
 * wakes held handlers on release or destruction, and wakes waitForHeldRequest when a hold begins.
 * Destruction stops the accept loop before joining handlers, so the list is complete when it is
 * joined.
 */
#pragma once
// A small HTTP/1.1 server for tests: listens on 127.0.0.1 on an ephemeral port, answers
// each connection on a thread of its own with the response set for the request's path,
// and counts the requests. Every wait in it is bounded.
#include <juce_core/juce_core.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class LocalHttpServer
{
public:
    struct Response
    {
        // The defaulted constructor allows short brace forms such as { 404, "missing" } or { 200,
        // body, {}, true, true }.
        Response (int s = 200, std::string b = {}, std::vector<std::string> h = {}, bool length = true, bool holdIt = false)
            : status (s), body (std::move (b)), headers (std::move (h)), sendLength (length), hold (holdIt) {}

        int status = 200;
        std::string body;
        std::vector<std::string> headers; // extra header lines, without CR LF
        bool sendLength = true;           // false: no Content-Length, the body ends at close
        bool hold = false;                // true: read the request, answer nothing until released
        // For example, a body of 100 bytes with holdAfterBody 20 sends the status line, the
        // headers and the first 20 body bytes, then waits.
        long holdAfterBody = -1;          // with hold: first send the headers and this many body bytes
    };

    struct Request
    {
        std::string method, path, headerBlock, body;
    };

    LocalHttpServer()
    {
        listenFd = ::socket (AF_INET, SOCK_STREAM, 0);
        int yes = 1;
        ::setsockopt (listenFd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof (yes));

        sockaddr_in addr {};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        // Port 0 lets the system pick a free port; getsockname then reads back the chosen one.
        addr.sin_port = 0;

        // If bind or listen returns an error, boundPort stays 0.
        if (::bind (listenFd, (sockaddr*) &addr, sizeof (addr)) == 0 && ::listen (listenFd, 16) == 0)
        {
            socklen_t len = sizeof (addr);
            ::getsockname (listenFd, (sockaddr*) &addr, &len);
            boundPort = ntohs (addr.sin_port);
        }

        // The thread starts last, so listenFd and boundPort are already set when acceptLoop reads
        // them.
        acceptThread = std::thread ([this] { acceptLoop(); });
    }

    ~LocalHttpServer()
    {
        {
            std::lock_guard<std::mutex> lock (mutex);
            running = false;
            // Setting released as well ends every held handler's wait, so the joins below do not
            // wait out the 20 s hold.
            released = true;
        }
        changed.notify_all();
        // After this join no handler can be added, so the swap below takes every handler thread.
        acceptThread.join();
        ::close (listenFd);

        std::vector<std::thread> toJoin;
        {
            std::lock_guard<std::mutex> lock (mutex);
            // The handlers are joined outside the lock because they still take the mutex to record
            // requests and to wait.
            toJoin.swap (handlers);
        }
        for (auto& t : toJoin)
            t.join();
    }

    int port() const { return boundPort; }

    juce::String url (const juce::String& path) const
    {
        return "http://127.0.0.1:" + juce::String (boundPort) + path;
    }

    void set (const std::string& path, Response r)
    {
        std::lock_guard<std::mutex> lock (mutex);
        // A later set for the same path replaces the response; handlers copy it per request, so it
        // only affects requests that arrive afterwards.
        routes[path] = std::move (r);
    }

    int hits (const std::string& path) const
    {
        std::lock_guard<std::mutex> lock (mutex);
        int n = 0;
        for (auto& r : requests)
            n += (r.path == path) ? 1 : 0;
        return n;
    }

    int totalHits() const
    {
        std::lock_guard<std::mutex> lock (mutex);
        return (int) requests.size();
    }

    std::vector<Request> received() const
    {
        std::lock_guard<std::mutex> lock (mutex);
        return requests;
    }

    /** Waits (at most 20 s) until a held request has arrived. */
    bool waitForHeldRequest()
    {
        std::unique_lock<std::mutex> lock (mutex);
        // heldCount never goes down, so once any held request has arrived, later calls return true
        // at once.
        return changed.wait_for (lock, std::chrono::seconds (20), [this] { return heldCount > 0; });
    }

    /** True while a held request is still being held (its client has not been answered). */
    bool isHolding() const
    {
        std::lock_guard<std::mutex> lock (mutex);
        // heldNow drops when a held handler stops waiting, whether from release, destruction or
        // the 20 s limit.
        return heldNow > 0;
    }

    void release()
    {
        {
            std::lock_guard<std::mutex> lock (mutex);
            // released is never reset, so after release any later held request closes without
            // waiting.
            released = true;
        }
        changed.notify_all();
    }

private:
    void acceptLoop()
    {
        for (;;)
        {
            {
                std::lock_guard<std::mutex> lock (mutex);
                // running is read under the mutex on each pass, so the destructor's change is seen
                // within one 50 ms poll.
                if (! running)
                    return;
            }

            pollfd p { listenFd, POLLIN, 0 };
            if (::poll (&p, 1, 50) <= 0)
                continue;

            const int fd = ::accept (listenFd, nullptr, nullptr);
            if (fd < 0)
                continue;

            std::lock_guard<std::mutex> lock (mutex);
            // Each handler closes its own socket once handle returns, including a held one, so the
            // client sees a close with no answer.
            handlers.emplace_back ([this, fd] { handle (fd); ::close (fd); });
        }
    }

    // Does a single poll and at most one recv; returns false on timeout, on error or when the peer
    // has closed.
    static bool readSome (int fd, std::string& into, int timeoutMs)
    {
        pollfd p { fd, POLLIN, 0 };
        if (::poll (&p, 1, timeoutMs) <= 0)
            return false;

        char buffer[4096];
        const auto n = ::recv (fd, buffer, sizeof (buffer), 0);
        if (n <= 0)
            return false;

        into.append (buffer, (size_t) n);
        return true;
    }

    void handle (int fd)
    {
        std::string data;

        // Reads until the blank line that ends the headers or until 64 KiB. If a read fails or
        // times out after 5 s, the connection is dropped without being recorded.
        while (data.find ("\r\n\r\n") == std::string::npos && data.size() < 65536)
            if (! readSome (fd, data, 5000))
                return;

        const auto headerEnd = data.find ("\r\n\r\n");
        if (headerEnd == std::string::npos)
            return;

        Request request;
        const auto firstLineEnd = data.find ("\r\n");
        const auto requestLine = data.substr (0, firstLineEnd);
        // For example, "GET /feed HTTP/1.1\r\nHost: x\r\n\r\n" gives method GET, path /feed and
        // headerBlock "Host: x".
        request.headerBlock = data.substr (firstLineEnd + 2, headerEnd - firstLineEnd - 2);
        request.method = requestLine.substr (0, requestLine.find (' '));
        const auto pathStart = requestLine.find (' ') + 1;
        request.path = requestLine.substr (pathStart, requestLine.find (' ', pathStart) - pathStart);
        request.body = data.substr (headerEnd + 4);

        const juce::String headers (request.headerBlock);
        // The header name is matched without regard to case. The value is read as a leading
        // integer, and a missing header means no body is awaited.
        const auto lengthLine = headers.fromFirstOccurrenceOf ("Content-Length:", false, true);
        const auto contentLength = lengthLine.isEmpty() ? 0 : lengthLine.getIntValue();

        // Body bytes that came with the headers count. Reading continues up to Content-Length or
        // 64 KiB, and a read timeout keeps the partial body.
        while ((int) request.body.size() < contentLength && request.body.size() < 65536)
            if (! readSome (fd, request.body, 5000))
                break;

        Response response;
        {
            std::lock_guard<std::mutex> lock (mutex);
            // The request is recorded before any answer, so hits and totalHits include held and
            // unanswered requests.
            requests.push_back (request);
            auto it = routes.find (request.path);
            // The response is copied while locked, so a concurrent set cannot change this answer
            // halfway.
            response = it != routes.end() ? it->second : Response { 404, "not found" };
        }

        std::string out = "HTTP/1.1 " + std::to_string (response.status) + " "
                        + (response.status == 200 ? "OK" : "Status") + "\r\n";
        if (response.sendLength)
            out += "Content-Length: " + std::to_string (response.body.size()) + "\r\n";
        for (auto& h : response.headers)
            out += h + "\r\n";
        out += "Connection: close\r\n\r\n" + response.body;

        if (response.hold)
        {
            if (response.holdAfterBody >= 0)
                sendAll (fd, out.substr (0, out.size() - response.body.size()
                                                + std::min (response.body.size(), (size_t) response.holdAfterBody)));

            std::unique_lock<std::mutex> lock (mutex);
            ++heldCount;
            ++heldNow;
            changed.notify_all();
            // Waits until release or destruction, or at most 20 s, and then closes without sending
            // the rest.
            changed.wait_for (lock, std::chrono::seconds (20), [this] { return released; });
            --heldNow;
            return; // closed without an answer
        }

        sendAll (fd, out);
    }

    static void sendAll (int fd, const std::string& out)
    {
        size_t sent = 0;
        while (sent < out.size())
        {
            // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of a
            // SIGPIPE, which ends the loop.
            const auto n = ::send (fd, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                break;
            sent += (size_t) n;
        }
    }

    int listenFd = -1;
    int boundPort = 0;
    std::thread acceptThread;

    mutable std::mutex mutex;
    std::condition_variable changed;
    // running is cleared only by the destructor; released is set by release or the destructor and
    // never cleared.
    bool running = true, released = false;
    int heldCount = 0, heldNow = 0;
    std::map<std::string, Response> routes;
    std::vector<Request> requests;
    std::vector<std::thread> handlers;
};
