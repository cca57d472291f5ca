/*
 * Tests the HTTP client's string helpers (URL decoding, request building, response parsing) and
 * the query string class, then runs whole requests against loopback servers scripted in the
 * support code. The helpers are checked on strings alone. send is checked against ScriptedServer
 * scripts that answer and close, answer one byte too much, answer garbage or never close. It is
 * also checked against a StallingServer under a NetworkJob control, whose deadline or cancellation
 * ends the request. Captured log lines are matched exactly, so changing the wording of an error
 * message breaks these tests.
 */
#include "network/httpclient.h"
#include "network/httpquerystring.h"
#include "network/networkaddress.h"

#include "support/logcapture.h"
#include "support/loopback.h"
#include "support/services.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>

using brix::HTTPClient;
using brix::HTTPMessage;
using brix::HTTPQueryString;
using brix::NetworkAddress;
using test::ScriptedServer;

namespace
{
// Matches whole lines, not substrings: a captured line must equal text exactly, including its
// leading "E " severity mark.
bool logged(const test::LogCapture& log, const std::string& text)
{
    auto lines = log.lines();
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) { return line == text; });
}

// A server that answers any request with the given bytes and closes.
ScriptedServer::Script answer(const std::string& reply)
{
    // The reply is captured by value because the script runs after answer has returned, when the
    // referenced argument may be gone.
    return [reply](int socket)
    {
        // Reads what the client sent first, waiting up to 200, so the reply never goes before the
        // request has arrived.
        ScriptedServer::readAvailable(socket, 200);
        ScriptedServer::send(socket, reply);
    };
}
} // namespace

TEST(HTTPClient, DecodesURLsAndRefusesOtherSchemes)
{
    test::LogCapture log;
    NetworkAddress address;
    std::string path;
    // With no port given the address takes 80, and the path keeps its query string.
    ASSERT_TRUE(HTTPClient::decodeURL("http://127.0.0.1/a/b?x=1", address, path));
    EXPECT_EQ("127.0.0.1:80", address.toString());
    EXPECT_EQ("/a/b?x=1", path);
    // A URL with a port and no path still yields "/" as the path.
    ASSERT_TRUE(HTTPClient::decodeURL("http://127.0.0.1:8080", address, path));
    EXPECT_EQ(8080, address.getPort());
    EXPECT_EQ("/", path);
    EXPECT_FALSE(HTTPClient::decodeURL("https://127.0.0.1/", address, path));
    EXPECT_TRUE(logged(log, "E Unsupported URL scheme 'https'"));
    // An empty host after the scheme is refused as well.
    EXPECT_FALSE(HTTPClient::decodeURL("http:///nohost", address, path));
}

TEST(HTTPClient, PostCarriesItsLengthAndNothingElseIsAdded)
{
    HTTPMessage request("twelve bytes");
    std::string text;
    // The length is counted from the body: "twelve bytes" is 12 characters, and no other header is
    // added.
    ASSERT_TRUE(HTTPClient::createRequest("/p", HTTPClient::POST, request, text));
    EXPECT_EQ("POST /p HTTP/1.0\r\nContent-length: 12\r\n\r\ntwelve bytes", text);

    // Once a length header exists under any case, createRequest adds none of its own. It writes
    // the header and body as they stand, even for GET and a length that disagrees with the 12-byte
    // body.
    request.setHeader("CONTENT-LENGTH", "3");
    ASSERT_TRUE(HTTPClient::createRequest("/", HTTPClient::GET, request, text));
    EXPECT_EQ("GET / HTTP/1.0\r\nCONTENT-LENGTH: 3\r\n\r\ntwelve bytes", text);
    // A Method value that createRequest does not handle, here 2, makes it return false.
    EXPECT_FALSE(HTTPClient::createRequest("/", static_cast<HTTPClient::Method>(2), request, text));
}

TEST(HTTPClient, ParsesStatusHeadersAndBody)
{
    HTTPMessage message;
    // Header values lose surrounding spaces ("v " reads as "v") and are looked up without regard
    // to case.
    ASSERT_TRUE(HTTPClient::parseResponse("HTTP/1.0 404 Not Found\r\nX-A: v \r\n\r\nbody", message));
    EXPECT_EQ(404u, message.getStatus());
    EXPECT_EQ("v", message.getHeader("x-a"));
    EXPECT_EQ("body", message.getBody());

    // Servers that end their lines with a bare LF still have a body.
    ASSERT_TRUE(HTTPClient::parseResponse("HTTP/1.0 200 OK\nContent-type: text/xml\n\n<a>1</a>\n", message));
    EXPECT_EQ(200u, message.getStatus());
    EXPECT_EQ("text/xml", message.getHeader("Content-Type"));
    EXPECT_EQ("<a>1</a>\n", message.getBody());
    // What follows the length a body declares is no part of it.
    ASSERT_TRUE(HTTPClient::parseResponse("HTTP/1.0 200 OK\r\nContent-Length:  3\r\n\r\nbody", message));
    // The declared 3 cuts "body" to "bod"; the two spaces before the number are skipped.
    EXPECT_EQ("bod", message.getBody());
    // Two length headers that differ only in name case and spacing but agree on 3 are accepted as
    // one.
    ASSERT_TRUE(HTTPClient::parseResponse(
        "HTTP/1.0 200 OK\r\nContent-Length: 3\r\ncontent-length:  3\r\n\r\nbody", message));
    EXPECT_EQ("bod", message.getBody());
}

TEST(HTTPClient, RefusesMalformedStatusLines)
{
    test::LogCapture log;
    HTTPMessage message;
    // Refused in turn: empty input, a status that is no number, one with a non-digit, and headers
    // with no blank line ending them.
    EXPECT_FALSE(HTTPClient::parseResponse("", message));
    EXPECT_FALSE(HTTPClient::parseResponse("HTTP/1.0 OK\r\n\r\n", message));
    EXPECT_FALSE(HTTPClient::parseResponse("HTTP/1.0 20x\r\n\r\n", message));
    EXPECT_FALSE(HTTPClient::parseResponse("HTTP/1.0 200 OK\r\nX-A: cut off", message));
    // After a failed parse the message's status reads 0.
    EXPECT_EQ(0u, message.getStatus());
    EXPECT_TRUE(logged(log, "E Invalid status code in HTTP response"));
    // A length that is no decimal number, past any number, or one of two that differ, declares
    // nothing the body could be held to.
    for (const char* length : {"4x", "-1", "", "18446744073709551616", "1000000000000000000",
                               "999999999999999999", "3\r\nX: 1\r\ncontent-length: 4"})
        EXPECT_FALSE(HTTPClient::parseResponse(
            "HTTP/1.0 200 OK\r\nContent-Length: " + std::string(length) + "\r\n\r\nbody", message))
            << length;
    EXPECT_TRUE(logged(log, "E Invalid Content-Length in HTTP response"));
    EXPECT_TRUE(logged(log, "E HTTP response has two different Content-Length headers"));
    // The largest listed value passes as a number and fails only because the 4-byte body falls
    // short of it, which is why this message names it. The injected line carrying 4 produces the
    // two-headers message.
    EXPECT_TRUE(logged(log, "E HTTP response body has 4 of the 999999999999999999 bytes its Content-Length "
                            "declares"));
}

TEST(HTTPQueryString, EncodesInNameOrderAndDecodesUntilAFault)
{
    HTTPQueryString query;
    query.setParameter("b", "x y");
    query.setParameter("a", 1);
    // Parameters come out sorted by name, with the space as %20 and the integer as decimal text.
    EXPECT_EQ("a=1&b=x%20y", query.encode());
    // The characters ~ - _ . pass through, while / ? and each byte of the multi-byte character
    // become uppercase percent escapes.
    EXPECT_EQ("%C3%A9%2F%3F~-_.", HTTPQueryString::urlEncode("\xC3\xA9/?~-_."));

    HTTPQueryString decoded;
    // A pair with no '=' stops decoding and returns false, but pairs read before it stay: a keeps
    // 1 and b never appears.
    EXPECT_FALSE(decoded.decode("a=1&b"));
    EXPECT_EQ(1, decoded.getParameterAsInteger("a", 0));
    EXPECT_FALSE(decoded.hasParameter("b"));
    // '+' stays a literal plus rather than a space, and the cut-off escape %4 leaves m reading as
    // empty while decode still succeeds.
    ASSERT_TRUE(decoded.decode("n=a%20b+c%21&m=%4"));
    EXPECT_EQ("a b+c!", decoded.getParameter("n"));
    EXPECT_EQ("", decoded.getParameter("m"));
    // A name never set yields the default passed in.
    EXPECT_EQ(7, decoded.getParameterAsInteger("missing", 7));
}

TEST(HTTPClient, FetchesFromALoopbackServer)
{
    ScriptedServer server(answer("HTTP/1.0 200 OK\r\nContent-type: application/xml\r\n\r\n<a>1</a>"));
    HTTPMessage reply =
        HTTPClient().send("http://" + server.address() + "/x", HTTPClient::GET, HTTPMessage(), 0);
    EXPECT_EQ(200u, reply.getStatus());
    EXPECT_EQ("<a>1</a>", reply.getBody());
}

TEST(HTTPClient, FailsCleanlyOnHostileServers)
{
    test::LogCapture log;
    const std::string head = "HTTP/1.0 200 OK\r\n\r\n";
    {
        // Exactly as large as the caller allows: taken whole.
        ScriptedServer server(answer(head + std::string(4096 - head.size(), 'x')));
        // The response, head included, is exactly 4096 bytes: the head is 19 bytes, so the body is
        // 4077.
        HTTPMessage reply =
            HTTPClient().send("http://" + server.address() + "/", HTTPClient::GET, HTTPMessage(), 4096);
        EXPECT_EQ(200u, reply.getStatus());
        EXPECT_EQ(4096 - head.size(), reply.getBody().size());
        EXPECT_FALSE(logged(log, "E TCP socket receive size exceeded"));
    }
    {
        // One byte larger.
        ScriptedServer server(answer(head + std::string(4097 - head.size(), 'x')));
        HTTPMessage reply =
            HTTPClient().send("http://" + server.address() + "/", HTTPClient::GET, HTTPMessage(), 4096);
        // Going over the limit discards the whole reply: status 0 and an empty body, not a
        // truncated one.
        EXPECT_EQ(0u, reply.getStatus());
        EXPECT_TRUE(reply.getBody().empty());
        EXPECT_TRUE(logged(log, "E TCP socket receive size exceeded"));
    }
    {
        ScriptedServer server(answer("garbage without a status\r\n\r\n"));
        HTTPMessage reply =
            HTTPClient().send("http://" + server.address() + "/", HTTPClient::GET, HTTPMessage(), 0);
        EXPECT_EQ(0u, reply.getStatus());
        EXPECT_TRUE(logged(log, "E Invalid status code in HTTP response"));
    }
    {
        // Answers but never closes: the idle time-out ends the wait, before the total one and
        // long before the server would close.
        ScriptedServer server(
            [](int socket)
            {
                ScriptedServer::readAvailable(socket, 200);
                ScriptedServer::send(socket, "HTTP/1.0 200 OK\r\n\r\npartial");
                // The server then waits past the client's total time-out plus 5000, so only the
                // client's own time-outs can end the exchange.
                ScriptedServer::readAvailable(socket, HTTPClient::RECEIVE_TOTAL_TIMEOUT + 5000);
            });
        auto start = std::chrono::steady_clock::now();
        HTTPMessage reply =
            HTTPClient().send("http://" + server.address() + "/", HTTPClient::GET, HTTPMessage(), 0);
        auto waited =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        EXPECT_EQ(0u, reply.getStatus());
        EXPECT_TRUE(logged(log, "E TCP socket receive timeout (receive idle time)"));
        // Bounding the wait between the idle and the total time-out shows which of the two ended
        // it.
        EXPECT_GE(waited.count(), HTTPClient::RECEIVE_IDLE_TIMEOUT);
        EXPECT_LT(waited.count(), HTTPClient::RECEIVE_TOTAL_TIMEOUT);
    }
}

// A request run as a network job against a service that drips its answer, so that no idle
// time-out ever fires: the job's one deadline ends it, and so does cancelling it from the
// caller, while the service still holds the connection.
TEST(HTTPClient, EndsAtItsJobsDeadlineOrWhenCancelled)
{
    test::StallingServer stall("HTTP/1.0 200 OK\r\n", 5000, 100);
    const std::string url = "http://" + stall.address() + "/";
    {
        // Run on a control of its own, outside any job thread: send returns status 0, and the
        // control records the time-out while the server still holds the connection.
        brix::NetworkJob::Control control(500);
        HTTPMessage reply = HTTPClient().send(url, HTTPClient::GET, HTTPMessage(), 0, &control);
        EXPECT_EQ(0u, reply.getStatus());
        EXPECT_EQ(brix::NetworkJob::FAILURE_TIMED_OUT, control.getFailure());
        EXPECT_TRUE(stall.isHeld(0));
    }
    brix::NetworkJob job;
    // Shared and atomic because the job's thread writes it after send returns, possibly after
    // cancel has already returned; -1 means not yet written.
    auto failure = std::make_shared<std::atomic<int>>(-1);
    ASSERT_TRUE(job.start(
        [url, failure](brix::NetworkJob::Control& control)
        {
            HTTPClient().send(url, HTTPClient::GET, HTTPMessage(), 0, &control);
            *failure = control.getFailure();
        },
        0));
    // Cancelling only after the second accept makes the cancel interrupt a request already in
    // progress rather than one not yet begun.
    ASSERT_TRUE(stall.waitAccepted(2));
    job.cancel();
    EXPECT_FALSE(job.isRunning());
    // The thread's write is polled for, so the test never assumes it has happened by the time
    // cancel returns.
    EXPECT_TRUE(test::pollUntil([] {}, [&] { return failure->load() >= 0; }, 10000, 5));
    EXPECT_EQ(brix::NetworkJob::FAILURE_CANCELLED, failure->load());
    EXPECT_TRUE(stall.isHeld(1));
}
