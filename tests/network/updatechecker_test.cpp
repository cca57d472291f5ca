#include "network/updatechecker.h"

#include "support/logcapture.h"
#include "support/loopback.h"
#include "support/services.h"

#include <gtest/gtest.h>

using brix::UpdateChecker;
using test::ScriptedServer;

namespace
{
const unsigned int CURRENT_VERSION = 0x01040200;

// Runs one check to its end, at most ten seconds.
bool runCheck(UpdateChecker& checker)
{
    return checker.check() && test::pollUntil([] {}, [&] { return !checker.isBusy(); }, 20000, 10, 2000);
}

ScriptedServer::Script answer(const std::string& body, std::string* request = nullptr,
                              const std::string& status = "200 OK")
{
    return [=](int socket)
    {
        std::string text = ScriptedServer::readAvailable(socket, 200);
        if (request)
            *request = text;
        ScriptedServer::send(socket,
                             "HTTP/1.0 " + status + "\r\nContent-type: application/xml\r\n\r\n" + body);
    };
}
} // namespace

TEST(UpdateChecker, AsksForItsChannelAndVersion)
{
    UpdateChecker checker("http://127.0.0.1:1/check", 1, CURRENT_VERSION);
    EXPECT_EQ("http://127.0.0.1:1/check/1?message=1&version=1.4.2", checker.getRequestURL());
    UpdateChecker slashed("http://127.0.0.1:1/check/", 2, CURRENT_VERSION);
    EXPECT_EQ("http://127.0.0.1:1/check/2?message=1&version=1.4.2", slashed.getRequestURL());
}

TEST(UpdateChecker, SeesANewerVersionAtTheServiceAfterAFloodOfIdleConnections)
{
    test::WebService service("1.5.0");
    ASSERT_TRUE(service.process.isRunning());

    // The service serves a bounded number of connections at once, each on a thread: idle
    // connections beyond that are closed, not given a thread each.
    const int mainThread = 1, connections = 32;
    {
        // Some find the listen queue full: those give up soon, and are no threads either way.
        test::IdleConnections flood(service.port, 100, 100);
        test::pollFor([] {}, 500, 50);
        EXPECT_LE(service.process.threads(), mainThread + connections);
        EXPECT_GT(service.process.threads(), mainThread);
    }
    // Until the threads of the closed flood end, a new connection may find every place taken.
    EXPECT_TRUE(test::pollUntil([] {}, [&] { return service.process.threads() == mainThread; }, 20000, 20));

    UpdateChecker checker(service.url("/api/v1/updates"), 1, CURRENT_VERSION);
    ASSERT_TRUE(runCheck(checker));
    EXPECT_EQ(0x01050000u, checker.getVersion());
    EXPECT_EQ("http://example.invalid/korvane", checker.getDownloadURL());
    EXPECT_EQ("A new version is out", checker.getMessage());
}

TEST(UpdateChecker, KeepsNoVersionFromBadReplies)
{
    test::LogCapture log;
    {
        std::string request;
        ScriptedServer server(answer("<update><url>u</url><message>m</message></update>", &request));
        UpdateChecker checker("http://" + server.address() + "/check", 1, CURRENT_VERSION);
        ASSERT_TRUE(runCheck(checker));
        EXPECT_EQ(0u, checker.getVersion());
        EXPECT_EQ("u", checker.getDownloadURL());
        EXPECT_EQ("m", checker.getMessage());
        EXPECT_EQ(0u, request.find("GET /check/1?message=1&version=1.4.2 HTTP/1.0\r\n"));
    }
    {
        ScriptedServer server(answer("this is not xml"));
        UpdateChecker checker("http://" + server.address() + "/", 1, CURRENT_VERSION);
        ASSERT_TRUE(runCheck(checker));
        EXPECT_EQ(0u, checker.getVersion());
    }
    {
        // Too large to be an answer: refused whole.
        ScriptedServer server(answer("<update><version>9.0.0</version><message>" +
                                     std::string(UpdateChecker::MAX_RESPONSE_SIZE, 'x') +
                                     "</message></update>"));
        UpdateChecker checker("http://" + server.address() + "/", 1, CURRENT_VERSION);
        ASSERT_TRUE(runCheck(checker));
        EXPECT_EQ(0u, checker.getVersion());
        EXPECT_EQ("", checker.getMessage());
    }
    {
        // What the service names is quoted without its controls.
        ScriptedServer server(answer("<up\x1b[2J\xe2\x80\xae\x07>x</up\x1b[2J\xe2\x80\xae\x07>"));
        UpdateChecker checker("http://" + server.address() + "/", 1, CURRENT_VERSION);
        ASSERT_TRUE(runCheck(checker));
        EXPECT_EQ(0u, checker.getVersion());
    }
    {
        // A browser takes the backslash for a slash and opens evil.invalid: the answer is not taken.
        ScriptedServer server(answer("<update><version>9.0.0</version>"
                                     "<url>https://evil.invalid\\@korvane.example/get</url></update>"));
        UpdateChecker checker("http://" + server.address() + "/", 1, CURRENT_VERSION);
        ASSERT_TRUE(runCheck(checker));
        EXPECT_EQ(0u, checker.getVersion());
        EXPECT_EQ("", checker.getDownloadURL());
    }
    // A body one byte short of its Content-Length was cut on its way (the service's own answers,
    // exactly as long as they say, are taken above); a length past any number, or a second
    // length, leaves its end unknown.
    const std::string body = "<update><version>9.0.0</version></update>";
    const std::string length = "\r\nContent-Length: ";
    for (const std::string& lengths :
         {length + std::to_string(body.size() + 1), length + "99999999999999999999",
          length + "7" + length + std::to_string(body.size())})
    {
        ScriptedServer server(answer(body, nullptr, "200 OK" + lengths));
        UpdateChecker checker("http://" + server.address() + "/", 1, CURRENT_VERSION);
        ASSERT_TRUE(runCheck(checker));
        EXPECT_EQ(0u, checker.getVersion()) << lengths;
    }
    // Only the service's own answer counts, however much an error page or a redirection
    // looks like one.
    for (const char* status : {"500 Internal Server Error", "302 Found", "204 No Content", "201 Created"})
    {
        ScriptedServer server(answer("<update><version>9.0.0</version><url>http://elsewhere.invalid/</url>"
                                     "<message>m</message></update>",
                                     nullptr, status));
        UpdateChecker checker("http://" + server.address() + "/", 1, CURRENT_VERSION);
        ASSERT_TRUE(runCheck(checker));
        EXPECT_EQ(0u, checker.getVersion()) << status;
        EXPECT_EQ("", checker.getDownloadURL()) << status;
    }
    auto lines = log.lines();
    EXPECT_NE(lines.end(),
              std::find_if(lines.begin(), lines.end(),
                           [](const std::string& line)
                           { return line.rfind("E Failed to parse version check response: ", 0) == 0; }));
    EXPECT_NE(lines.end(),
              std::find(lines.begin(), lines.end(),
                        "E Version check failed with HTTP error 302 ('<update><version>9.0.0</version><url>"
                        "http://elsewhere.invalid/</url><message>m</message></update>')"));
    EXPECT_NE(lines.end(), std::find(lines.begin(), lines.end(),
                                     "E Failed to parse version check response: root element 'up[2J' is not "
                                     "'update'"));
}

TEST(UpdateChecker, SaysAFailedCheckOnceWithItsCause)
{
    test::LogCapture log;
    // Nothing listens there.
    const std::string url = "http://127.0.0.1:" + std::to_string(test::freeTcpPort()) + "/check";
    UpdateChecker checker(url, 1, CURRENT_VERSION);
    ASSERT_TRUE(runCheck(checker));
    EXPECT_EQ(0u, checker.getVersion());
    auto lines = log.lines();
    const auto isVersionCheck = [](const std::string& line)
    { return line.find("ersion check") != std::string::npos; };
    EXPECT_EQ(1, std::count_if(lines.begin(), lines.end(), isVersionCheck));
    EXPECT_NE(lines.end(), std::find(lines.begin(), lines.end(),
                                     "E Version check failed: no answer from '" + url +
                                         "/1?message=1&version=1.4.2' (refused)"));
}
