/*
 * Checks the FTP client and the level file share against scripted loopback servers and, when run
 * as root, a real vsftpd service. Each scripted server replays a fixed order of control replies,
 * so a test pins down how the client splits replies, opens passive data connections, writes or
 * keeps files and logs refusals. FileShare work runs as a job: refresh, download and upload only
 * start it, and finish polls isBusy before getResult is read. Index parsing is tested directly
 * through parseIndex, and the listing tests through a served index.
 */
#include "network/fileshare.h"
#include "network/ftpclient.h"
#include "toolkit/file.h"

#include "support/logcapture.h"
#include "support/loopback.h"
#include "support/services.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>

using brix::FileShare;
using brix::FTPClient;
using test::ScriptedServer;

namespace
{
typedef std::vector<FileShare::FileInfo> Files;

// Passes the fixed index name "index" to parseIndex, which is the name its parse errors log; the
// success flag is optional so tests that only need the entries can leave it out.
Files parse(const std::string& text, bool* ok = nullptr)
{
    Files files;
    bool result = FileShare::parseIndex(text, "index", files);
    if (ok)
        *ok = result;
    return files;
}

// Logs in a client and serves one RETR of the given content; reply150and226 sends both
// replies in one write, as vsftpd often does.
ScriptedServer::Script retrieve(const std::string& content, const std::string& pasvHost, bool complete = true,
                                bool streamed = false)
{
    // Captures by copy because the returned script outlives this call's arguments.
    return [=](int control)
    {
        // A multi-line greeting ("220-" then "220 ") makes connect read a whole reply, not its
        // first line; each following readLine takes one client command before the next reply so
        // both sides stay in step.
        ScriptedServer::send(control, "220-Welcome\r\n220 Ready\r\n");
        ScriptedServer::readLine(control);
        ScriptedServer::send(control, "331 Password\r\n");
        ScriptedServer::readLine(control);
        ScriptedServer::send(control, "230 In\r\n");
        ScriptedServer::readLine(control);
        ScriptedServer::send(control, "200 Binary\r\n");
        ScriptedServer::readLine(control);
        // listenOn picks the port; the 227 reply encodes it as port / 256 and port % 256, so port
        // 5001 becomes "19,137".
        unsigned short port = 0;
        int listener = ScriptedServer::listenOn(port);
        ScriptedServer::send(control, "227 Entering Passive Mode (" + pasvHost + "," +
                                          std::to_string(port / 256) + "," + std::to_string(port % 256) +
                                          ")\r\n");
        // A negative result means the client never connected, and then no data is sent but the
        // replies still go.
        int data = ScriptedServer::acceptOne(listener, 3000);
        // The transfer command is read only after the data connection is accepted, matching a
        // client that connects before asking for the file.
        ScriptedServer::readLine(control);
        // A large file streams while the client reads, so its preliminary reply goes first.
        if (streamed)
            ScriptedServer::send(control, "150 Opening\r\n");
        // Closing the data socket marks the end of the file for the client.
        if (data >= 0)
        {
            ScriptedServer::send(data, content);
            close(data);
        }
        // Both replies in one write, as vsftpd's often arrive.
        ScriptedServer::send(control, std::string(streamed ? "" : "150 Opening\r\n") +
                                          (complete ? "226 Done\r\n" : "426 Broken\r\n"));
        // Keeps the control connection open briefly so the client can read the last reply before
        // the socket closes.
        ScriptedServer::readAvailable(control, 300);
        close(listener);
    };
}

// Logs in as "ftp" with an empty password and returns a pointer so callers can ASSERT_NE against
// nullptr.
FTPClient* loggedIn(FTPClient& client, const ScriptedServer& server)
{
    return client.connect(server.address(), "ftp", "") ? &client : nullptr;
}

// Polls until the share's job has ended (nothing of the share waits), then gives its result.
FileShare::Result finish(FileShare& share)
{
    // The first lambda does nothing per poll; the result is only read once the job is no longer
    // busy.
    test::pollUntil([] {}, [&] { return !share.isBusy(); }, 30000, 5);
    return share.getResult();
}

} // namespace

TEST(FTPClient, ParsesPassiveAddressesWithinRange)
{
    test::LogCapture log;
    // The last two numbers give the port: 19 * 256 + 137 = 5001.
    brix::NetworkAddress address = FTPClient::parsePasvAddress("Entering Passive Mode (10,0,0,5,19,137).");
    EXPECT_EQ("10.0.0.5:5001", address.toString());
    // Each of these is refused: no parentheses, five numbers, a port byte of 256, a host byte of
    // 1000, a negative byte, no closing parenthesis, and bytes that are not printable.
    EXPECT_FALSE(FTPClient::parsePasvAddress("Entering Passive Mode 10,0,0,5,19,137").isValid());
    EXPECT_FALSE(FTPClient::parsePasvAddress("(10,0,0,5,19)").isValid());
    EXPECT_FALSE(FTPClient::parsePasvAddress("(10,0,0,5,256,1)").isValid());
    EXPECT_FALSE(FTPClient::parsePasvAddress("(10,0,0,1000,1,1)").isValid());
    EXPECT_FALSE(FTPClient::parsePasvAddress("(-1,0,0,5,1,1)").isValid());
    EXPECT_FALSE(FTPClient::parsePasvAddress("(1,2,3,4,5,6").isValid());
    EXPECT_FALSE(FTPClient::parsePasvAddress("(1,2\x1b[2J\xe2\x80\xae").isValid());
    // The expected log keeps the printable characters of the bad reply and drops the rest.
    auto errors = log.errors();
    EXPECT_NE(errors.end(), std::find(errors.begin(), errors.end(),
                                      "E Unable to parse address from PASV response '(1,2[2J'"));
}

TEST(FTPClient, TakesWholeRepliesLineByLine)
{
    std::string buffer = "220-first\r\n more\r\n220 last\r\n150 Opening\r\n226 Done\r\n331 pa";
    std::string code, text, whole;
    // Returns 1 for a whole reply; code and text come from its last line, so text is "last", not
    // "first".
    ASSERT_EQ(1, FTPClient::takeResponse(buffer, code, text, whole));
    EXPECT_EQ("220", code);
    EXPECT_EQ("last", text);
    ASSERT_EQ(1, FTPClient::takeResponse(buffer, code, text, whole));
    EXPECT_EQ("150", code);
    ASSERT_EQ(1, FTPClient::takeResponse(buffer, code, text, whole));
    EXPECT_EQ("226", code);
    // Returns 0 when only part of a reply is buffered and leaves that part for the next read.
    EXPECT_EQ(0, FTPClient::takeResponse(buffer, code, text, whole));
    EXPECT_EQ("331 pa", buffer);

    std::string bad = "hello there\r\n";
    // A line with no reply code gives -1.
    EXPECT_EQ(-1, FTPClient::takeResponse(bad, code, text, whole));
    // A buffer longer than MAX_RESPONSE_SIZE without a complete reply gives -1 instead of waiting
    // for more.
    std::string endless(FTPClient::MAX_RESPONSE_SIZE + 1, 'x');
    EXPECT_EQ(-1, FTPClient::takeResponse(endless, code, text, whole));
}

TEST(FTPClient, LogsRefusedGreetingsWithoutTheirControls)
{
    const std::string hostile = "\x1b[2J\xe2\x80\xae\x07";
    const struct
    {
        std::string greeting;
        std::string logged;
    } cases[] = {
        {"530 Go" + hostile + " away\r\n", "E Unexpected response '530 Go[2J away' from FTP server"},
        {"Hello" + hostile + "\r\n", "E Invalid response 'Hello[2J' from FTP server"},
    };
    for (const auto& row : cases)
    {
        test::LogCapture log;
        // Copied so the lambda owns its greeting.
        const std::string greeting = row.greeting;
        ScriptedServer server(
            [greeting](int control)
            {
                ScriptedServer::send(control, greeting);
                ScriptedServer::readAvailable(control, 300);
            });
        FTPClient client;
        EXPECT_FALSE(client.connect(server.address(), "ftp", ""));
        auto errors = log.errors();
        EXPECT_NE(errors.end(), std::find(errors.begin(), errors.end(), row.logged)) << row.logged;
    }
}

TEST(FTPClient, SeesACompletionThatArrivesWithItsPreliminaryReply)
{
    test::TempDir dir;
    // Defaults: complete and not streamed, so 150 and 226 come in one write after the data.
    ScriptedServer server(retrieve("level data", "127,0,0,1"));
    FTPClient client;
    ASSERT_NE(nullptr, loggedIn(client, server));
    ASSERT_TRUE(client.getFile("canyon.xml", dir.file("canyon.xml")));
    EXPECT_EQ("level data", test::readFile(dir.file("canyon.xml")));
}

TEST(FTPClient, DataConnectionGoesToTheControlPeerOnly)
{
    test::TempDir dir;
    // The reply names another host; the data must still come from the server we talk to.
    ScriptedServer server(retrieve("from our server", "192,0,2,1"));
    FTPClient client;
    ASSERT_NE(nullptr, loggedIn(client, server));
    // The client connects its data socket to the control peer with the PASV port, ignoring the
    // host in the reply.
    ASSERT_TRUE(client.getFile("a.xml", dir.file("a.xml")));
    EXPECT_EQ("from our server", test::readFile(dir.file("a.xml")));
}

TEST(FTPClient, FailedDownloadKeepsTheExistingLevel)
{
    test::TempDir dir;
    test::writeFile(dir.file("a.xml"), "my level");
    // complete false ends with 426 after the partial data; getFile must fail, leave the old file
    // as it was and remove its temporary.
    ScriptedServer server(retrieve("half a lev", "127,0,0,1", false));
    FTPClient client;
    ASSERT_NE(nullptr, loggedIn(client, server));
    EXPECT_FALSE(client.getFile("a.xml", dir.file("a.xml")));
    EXPECT_EQ("my level", test::readFile(dir.file("a.xml")));
    EXPECT_TRUE(test::temporariesIn(dir.path()).empty());

    test::LogCapture log;
    // A server that sends more than any level may be is cut off.
    ScriptedServer flood(
        retrieve(std::string(FTPClient::MAX_DOWNLOAD_SIZE + 1, 'x'), "127,0,0,1", true, true));
    FTPClient second;
    ASSERT_NE(nullptr, loggedIn(second, flood));
    EXPECT_FALSE(second.getFile("a.xml", dir.file("a.xml")));
    EXPECT_EQ("my level", test::readFile(dir.file("a.xml")));
    auto lines = log.lines();
    EXPECT_NE(lines.end(), std::find(lines.begin(), lines.end(), "E TCP socket receive size exceeded"));
}

TEST(FTPClient, StalledServerTimesOut)
{
    test::LogCapture log;
    // Silent until it closes, long after the client's response time-out.
    ScriptedServer server(
        [](int control)
        { ScriptedServer::readAvailable(control, FTPClient::DEFAULT_RESPONSE_TIMEOUT + 10000); });
    FTPClient client;
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(client.connect(server.address(), "ftp", ""));
    auto waited =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    // The wait must reach the time-out but end within five seconds after it.
    EXPECT_GE(waited.count(), FTPClient::DEFAULT_RESPONSE_TIMEOUT);
    EXPECT_LT(waited.count(), FTPClient::DEFAULT_RESPONSE_TIMEOUT + 5000);
    auto errors = log.errors();
    EXPECT_NE(errors.end(), std::find(errors.begin(), errors.end(), "E Response wait timeout"));
}

TEST(FileShare, ParsesQuotedAndPlainIndexTokens)
{
    bool ok = false;
    // Doubled quotes inside a quoted token give one quote, the blank line is skipped, "" gives an
    // empty title, both CR LF and LF end lines, and the time "5x" is read as 5.
    Files files = parse("\"My \"\"best\"\" level\" Title Author 3 17\r\n\r\nb.xml \"\" Ann 2 5x\n", &ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(2u, files.size());
    EXPECT_EQ("My \"best\" level", files[0].name);
    EXPECT_EQ("Title", files[0].title);
    EXPECT_EQ("Author", files[0].author);
    EXPECT_EQ(3u, files[0].flags);
    EXPECT_EQ(17u, files[0].time);
    EXPECT_EQ("", files[1].title);
    EXPECT_EQ(5u, files[1].time);
}

TEST(FileShare, RefusesMalformedIndexLines)
{
    test::LogCapture log;
    bool ok = true;
    // The second line's closing quote is followed by "x" with no space, which fails the whole
    // index though the first line is good.
    parse("a.xml t a 1 1\n\"quoted\"x t a 1 1\n", &ok);
    EXPECT_FALSE(ok);
    // A quote inside an unquoted token, a line with four fields and an unclosed quote each fail as
    // well.
    parse("a\"b t a 1 1\n", &ok);
    EXPECT_FALSE(ok);
    parse("a.xml t a 1\n", &ok);
    EXPECT_FALSE(ok);
    parse("\"open t a 1 1\n", &ok);
    EXPECT_FALSE(ok);
    auto lines = log.lines();
    // The log names the index by the name parse passed and gives a line and column.
    EXPECT_NE(lines.end(), std::find(lines.begin(), lines.end(),
                                     "E File share index file 'index' parsing failed (on line 1 column 8)"));
}

TEST(FileShare, SkipsIndexEntriesThatAreNotPlainFileNames)
{
    bool ok = false;
    // Parent paths, absolute paths, subfolders, a tab and a 200-character name are skipped, not
    // failed on, so ok stays true and only good.xml is kept.
    Files files = parse("../../evil t a 1 1\n/etc/passwd t a 1 1\nsub/x.xml t a 1 1\n\"a\tb\" t a 1 1\n"
                        "good.xml t a 1 1\n" +
                            std::string(200, 'n') + " t a 1 1\n",
                        &ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(1u, files.size());
    EXPECT_EQ("good.xml", files[0].name);

    // No server listens here; these calls are refused at once by name checks.
    FileShare share("127.0.0.1:1", "/korvane/levels", "/tmp");
    EXPECT_FALSE(share.download("../configuration.xml"));
    EXPECT_FALSE(share.upload("a/b.xml", ""));
    // "#" is refused in names; on the server it separates a name from its password, as in
    // "upload/mine.xml#pw" below.
    EXPECT_FALSE(share.upload("a#b.xml", "secret"));
}

TEST(FileShare, ListsLevelsDownloadsAndUploadsThroughVsftpd)
{
    // Skips rather than fails when not root.
    if (geteuid() != 0)
        GTEST_SKIP() << "vsftpd needs root for the chroot of its anonymous sessions";
    test::FileShareService service;
    ASSERT_TRUE(service.process.isRunning());
    test::writeFile(
        service.levels() + "/canyon.xml",
        "<level><title>Red Canyon</title><author>Ann Lee</author><points><point><name>spstart</name>"
        "</point></points></level>\n");
    test::TempDir local;
    FileShare share(service.server(), "/korvane/levels", local.path());

    // The filing job indexes the new level within a few scans.
    Files files;
    // Refreshes again until the service's scans have indexed the new level and one file is listed.
    bool listed = test::pollUntil(
        [&]
        {
            if (share.refresh() && finish(share) == FileShare::RESULT_SUCCESS)
                share.getFileList(files);
        },
        [&] { return files.size() == 1; }, 10000, 200, 50);
    ASSERT_TRUE(listed);
    EXPECT_EQ("canyon.xml", files[0].name);
    EXPECT_EQ("Red Canyon", files[0].title);
    EXPECT_EQ("Ann Lee", files[0].author);
    EXPECT_EQ(1u, files[0].flags);

    Files found;
    // "CANYON" still matches the "Red Canyon" level, so this filter ignores case.
    share.getFileList("CANYON", "", "", 1, 1, found);
    EXPECT_EQ(1u, found.size());
    share.getFileList("", "", "", 2, 2, found);
    EXPECT_EQ(1u, found.size());

    // A level comes beside the local one, for the caller to check before it takes its place.
    ASSERT_TRUE(share.download("canyon.xml"));
    EXPECT_EQ(FileShare::RESULT_SUCCESS, finish(share));
    EXPECT_EQ(test::readFile(service.levels() + "/canyon.xml"),
              test::readFile(local.file("canyon.xml.download")));
    // Only canyon.xml.download is written; the local level name stays untouched.
    EXPECT_FALSE(brix::File::fileExists(local.file("canyon.xml")));

    const std::string mine = "<level><title>Mine</title><author>Bob</author></level>\n";
    test::writeFile(local.file("mine.xml"), mine);
    // The upload is filed by the service and shows up in the levels folder once a scan moves it.
    ASSERT_TRUE(share.upload("mine.xml", "secret"));
    EXPECT_EQ(FileShare::RESULT_SUCCESS, finish(share));
    EXPECT_TRUE(test::pollUntil([] {}, [&] { return test::readFile(service.levels() + "/mine.xml") == mine; },
                                10000, 100, 200));

    // An upload past the size cap goes at the next scan, even one still arriving that may
    // never end in a whole level.
    const std::string endless = service.levels() + "/upload/endless.xml#pw";
    test::writeFile(endless, "<level><title>Endless</title>");
    // The size is set just past the cap, so the file is removed even though its content never
    // became a whole level.
    ASSERT_EQ(0, truncate(endless.c_str(), 16 * 1024 * 1024 + 1));
    EXPECT_TRUE(test::pollUntil([] {}, [&] { return !brix::File::fileExists(endless); }, 2000, 50, 100));

    // A name that is not UTF-8 is refused by the filing job, which goes on working (below).
    const std::string odd = "caf\xE9.xml";
    test::writeFile(local.file(odd), mine);
    ASSERT_TRUE(share.upload(odd, "pw"));
    EXPECT_EQ(FileShare::RESULT_SUCCESS, finish(share));
    // The non-UTF-8 upload leaves the upload folder and never reaches the levels folder.
    EXPECT_TRUE(test::pollUntil(
        [] {}, [&] { return !brix::File::fileExists(service.levels() + "/upload/" + odd + "#pw"); }, 10000,
        100, 200));
    EXPECT_FALSE(brix::File::fileExists(service.levels() + "/" + odd));

    // Someone else's upload under the same name must not replace it; the owner's may.
    test::writeFile(local.file("mine.xml"), "<level><title>Stolen</title></level>\n");
    // A different password's upload is removed and the level stays as first uploaded.
    ASSERT_TRUE(share.upload("mine.xml", "guess"));
    EXPECT_EQ(FileShare::RESULT_SUCCESS, finish(share));
    EXPECT_TRUE(test::pollUntil(
        [] {}, [&] { return !brix::File::fileExists(service.levels() + "/upload/mine.xml#guess"); }, 10000,
        100, 200));
    EXPECT_EQ(mine, test::readFile(service.levels() + "/mine.xml"));
    const std::string update = "<level><title>Mine 2</title><author>Bob</author></level>\n";
    test::writeFile(local.file("mine.xml"), update);
    // The first uploader's password replaces the level, and the index line then shows the new
    // title.
    ASSERT_TRUE(share.upload("mine.xml", "secret"));
    EXPECT_EQ(FileShare::RESULT_SUCCESS, finish(share));
    EXPECT_TRUE(test::pollUntil(
        [] {}, [&] { return test::readFile(service.levels() + "/mine.xml") == update; }, 10000, 100, 200));
    EXPECT_TRUE(test::pollUntil(
        [] {},
        [&]
        {
            return test::readFile(service.levels() + "/index").find("mine.xml \"Mine 2\" Bob 0 ") !=
                   std::string::npos;
        },
        10000, 100, 200));

    // A level the host put in by hand belongs to nobody's password.
    const std::string canyon = test::readFile(service.levels() + "/canyon.xml");
    test::writeFile(local.file("canyon.xml"), "<level><title>Stolen</title></level>\n");
    // A level placed by hand has no password, so no upload may replace it.
    ASSERT_TRUE(share.upload("canyon.xml", "first"));
    EXPECT_EQ(FileShare::RESULT_SUCCESS, finish(share));
    EXPECT_TRUE(test::pollUntil(
        [] {}, [&] { return !brix::File::fileExists(service.levels() + "/upload/canyon.xml#first"); }, 10000,
        100, 200));
    EXPECT_EQ(canyon, test::readFile(service.levels() + "/canyon.xml"));

    // A plain client logs in directly to check the server's listing and rights.
    FTPClient client;
    ASSERT_TRUE(client.connect(service.server(), "ftp", ""));
    ASSERT_TRUE(client.changeDirectory("/korvane/levels"));
    std::list<std::string> names;
    ASSERT_TRUE(client.listFiles("", names));
    EXPECT_NE(names.end(), std::find(names.begin(), names.end(), "canyon.xml"));
    EXPECT_NE(names.end(), std::find(names.begin(), names.end(), "index"));
    // Anonymous players may not delete shared levels.
    EXPECT_FALSE(client.deleteFile("canyon.xml"));
    // getLastError starts with the server's refusal reply.
    EXPECT_EQ(0u, client.getLastError().find("550 "));
    client.disconnect();

    // download only starts the job, so it returns true; the missing file shows in the result.
    EXPECT_TRUE(share.download("missing.xml"));
    EXPECT_EQ(FileShare::RESULT_TRANSFER_FAILED, finish(share));

    // One address cannot open sessions (each a process on the host) without end.
    std::vector<std::unique_ptr<FTPClient>> sessions;
    int refused = 0;
    // Every client stays in the vector so all its sessions remain open together; some must be
    // refused with 421.
    for (int i = 0; i < 14; ++i)
    {
        sessions.emplace_back(new FTPClient());
        if (!sessions.back()->connect(service.server(), "ftp", "") &&
            sessions.back()->getLastError().compare(0, 4, "421 ") == 0)
            ++refused;
    }
    EXPECT_GE(refused, 4);
}

TEST(FileShare, ListsWhatAPlayerCanBrowseOfAnIndex)
{
    // Cases check the file count and cut flag at and just past the limits.
    const unsigned int most = FileShare::MAX_LISTED_FILES;
    const auto levels = [](unsigned int count)
    {
        std::string text;
        for (unsigned int i = 0; i < count; ++i)
            text += "level" + std::to_string(i) + ".xml Title Author 1 1\n";
        return text;
    };
    // One level whose title fills the index to the given size.
    const auto filled = [](unsigned int size)
    {
        // Head and tail take 20 and 7 bytes, so filled(100) gives b.xml a title of 73 't'
        // characters and an index of exactly 100 bytes.
        const std::string head = "a.xml T A 1 1\nb.xml ";
        const std::string tail = " A 1 1\n";
        return head + std::string(size - head.size() - tail.size(), 't') + tail;
    };
    const struct
    {
        std::string index;
        std::size_t files;
        bool cut;
    } cases[] = {
        // The share's own index is no level.
        {"index Index Host 3 1\n" + levels(most), most, false},
        {levels(most + 1), most, true},
        {filled(FileShare::MAX_INDEX_SIZE), 2, false},
        // Of a longer index the first bytes are read, without the line the cut goes through.
        {filled(FileShare::MAX_INDEX_SIZE + 1), 1, true},
        {filled(16 * 1024 * 1024), 1, true},
    };
    for (const auto& row : cases)
    {
        test::TempDir local;
        // The scripted server serves only the given index text.
        ScriptedServer server(ScriptedServer::shareIndex(row.index));
        FileShare share(server.address(), "/korvane/levels", local.path());
        ASSERT_TRUE(share.refresh());
        ASSERT_EQ(FileShare::RESULT_SUCCESS, finish(share));
        // The listing is read after the job ends; its first entry must never be the share's own
        // index.
        std::shared_ptr<const FileShare::Listing> listing = share.getListing();
        ASSERT_NE(nullptr, listing);
        EXPECT_EQ(row.files, listing->files.size());
        EXPECT_EQ(row.cut, listing->cut);
        EXPECT_NE("index", listing->files.front().name);
        // The index is read in memory: nothing lands in the player's folder.
        EXPECT_FALSE(brix::File::fileExists(local.file("index")));
    }
}

TEST(FTPClient, UploadTheServerNeverTookFails)
{
    test::TempDir dir;
    test::writeFile(dir.file("mine.xml"), "<level><title>Mine</title></level>\n");
    // The server confirms the upload at once without ever accepting the data connection.
    ScriptedServer server(
        [](int control)
        {
            ScriptedServer::send(control, "220 Ready\r\n");
            for (const char* reply : {"331 Password\r\n", "230 In\r\n", "200 Binary\r\n"})
            {
                ScriptedServer::readLine(control);
                ScriptedServer::send(control, reply);
            }
            ScriptedServer::readLine(control);
            unsigned short port = 0;
            int listener = ScriptedServer::listenOn(port);
            ScriptedServer::send(control, "227 Entering Passive Mode (127,0,0,1," +
                                              std::to_string(port / 256) + "," + std::to_string(port % 256) +
                                              ")\r\n");
            // After the upload command the server claims success at once; putFile must still fail
            // because no data was taken.
            ScriptedServer::readLine(control);
            ScriptedServer::send(control, "150 Go ahead\r\n226 Transfer complete\r\n");
            ScriptedServer::readAvailable(control, 300);
            close(listener);
        });
    FTPClient client;
    ASSERT_NE(nullptr, loggedIn(client, server));
    EXPECT_FALSE(client.putFile(dir.file("mine.xml"), "upload/mine.xml#pw"));
}

TEST(FileShare, ReportsAnUnreachableServer)
{
    test::TempDir local;
    // A free port has no listener, so the connection is refused; refresh still returns true
    // because it only starts the job.
    FileShare share("127.0.0.1:" + std::to_string(test::freeTcpPort()), "/korvane/levels", local.path());
    ASSERT_TRUE(share.refresh());
    EXPECT_EQ(FileShare::RESULT_CONNECTION_FAILED, finish(share));
    EXPECT_EQ(brix::NetworkJob::FAILURE_REFUSED, share.getFailure());
}
