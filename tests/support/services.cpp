/*
 * Starts, stops and plays the processes and raw TCP peers the tests talk to on 127.0.0.1.
 * ServiceProcess forks python3 on a script in a process group of its own and polls until the port
 * accepts a connection. On destruction it signals the whole group, first TERM and then KILL,
 * reaping the child either way. The service structs declare port before process, so a free port is
 * chosen before the command line that carries it is built. ScriptedServer runs a caller's script
 * for each accepted connection on a worker thread, with static helpers that scripts and shareIndex
 * use. StallingServer accepts everything and holds it open, with its worker and its query methods
 * sharing the connection list under one mutex.
 */
#include "support/services.h"

#include "support/loopback.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string>

namespace test
{
namespace
{
// Probes with one blocking connect on loopback; true only when a listener completed it, and the
// socket is closed at once, so the service sees a connection that drops straight away.
bool portAccepts(unsigned short port)
{
    int handle = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    bool connected = connect(handle, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    close(handle);
    return connected;
}

// True when the socket has data or a pending accept; false on timeout or a poll error.
bool waitReadable(int socket, unsigned int timeoutMs)
{
    pollfd entry = {socket, POLLIN, 0};
    return poll(&entry, 1, static_cast<int>(timeoutMs)) > 0;
}
} // namespace

unsigned short freeTcpPort()
{
    return freeLoopbackPort(SOCK_STREAM);
}

ServiceProcess::ServiceProcess(const std::string& script, const std::vector<std::string>& arguments,
                               unsigned short port, unsigned int timeoutMs)
    : mPid(-1), mRunning(false)
{
    // The script is found through sourcePath, so it does not depend on the folder the tests run
    // in.
    std::vector<std::string> words = {"python3", sourcePath("tools/services/" + script)};
    words.insert(words.end(), arguments.begin(), arguments.end());
    mPid = fork();
    if (mPid == 0)
    {
        // The child moves into a group of its own before exec, so the destructor's signal to the
        // negative pid also reaches processes the script starts in that group.
        setpgid(0, 0);
        std::vector<char*> argv;
        // execvp wants mutable char pointers; words lives on in the child until execvp replaces
        // the image, so the pointers stay valid.
        for (std::string& word : words)
            argv.push_back(&word[0]);
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        // Only reached when execvp failed; _exit skips the atexit handlers and stream buffers the
        // child inherited.
        _exit(127);
    }
    if (mPid < 0)
        return;
    // Set from the parent as well, so the group exists whichever process runs first, before
    // anything relies on it.
    setpgid(mPid, mPid);
    // mRunning stays false when the port never accepts in time; the process is still stopped by
    // the destructor, which checks only mPid.
    mRunning = pollUntil([] {}, [port] { return portAccepts(port); }, timeoutMs, 20, timeoutMs / 20 + 1);
}

ServiceProcess::~ServiceProcess()
{
    // A failed fork leaves -1, so there is no process to stop.
    if (mPid <= 0)
        return;
    // The negative pid signals the whole process group set up in the constructor.
    kill(-mPid, SIGTERM);
    int status = 0;
    // Reaps without blocking so the wait can give up; waitpid returns mPid only once the child has
    // ended.
    bool ended =
        pollUntil([] {}, [this, &status] { return waitpid(mPid, &status, WNOHANG) == mPid; }, 5000, 10, 600);
    if (!ended)
    {
        // KILL cannot be caught, so the blocking waitpid that follows returns and leaves no
        // zombie.
        kill(-mPid, SIGKILL);
        waitpid(mPid, &status, 0);
    }
}

int ServiceProcess::threads() const
{
    // The Linux per-process status file; for a vanished process the stream never opens, the loop
    // does not run and 0 comes back.
    std::ifstream status("/proc/" + std::to_string(mPid) + "/status");
    std::string line;
    // The count follows the 8-character "Threads:" label; atoi skips the whitespace before the
    // number.
    while (std::getline(status, line))
        if (line.compare(0, 8, "Threads:") == 0)
            return std::atoi(line.c_str() + 8);
    return 0;
}

IdleConnections::IdleConnections(unsigned short port, int count, unsigned int timeoutMs)
{
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    // A failed socket call stops the loop, so fewer than count handles may be kept.
    for (int i = 0; i < count; ++i)
    {
        int handle = socket(AF_INET, SOCK_STREAM, 0);
        if (handle < 0)
            break;
        // Non-blocking, so a connect left pending can be bounded by poll instead of hanging.
        fcntl(handle, F_SETFL, fcntl(handle, F_GETFL) | O_NONBLOCK);
        bool connected = connect(handle, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
        // EINPROGRESS means pending: writability ends the wait and SO_ERROR tells whether it
        // succeeded; a timeout or an error closes the handle.
        if (!connected && errno == EINPROGRESS)
        {
            pollfd entry = {handle, POLLOUT, 0};
            int error = 0;
            socklen_t size = sizeof(error);
            connected = poll(&entry, 1, static_cast<int>(timeoutMs)) > 0 &&
                        getsockopt(handle, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
        }
        if (connected)
            mHandles.push_back(handle);
        else
            close(handle);
    }
}

IdleConnections::~IdleConnections()
{
    for (int handle : mHandles)
        close(handle);
}

MatchMakerService::MatchMakerService()
    : port(freeTcpPort()),
      process("matchmaker.py", {"--host", "127.0.0.1", "--port", std::to_string(port)}, port)
{
}

WebService::WebService(const std::string& latestVersion)
    : port(freeTcpPort()),
      process("webservice.py",
              {"--host", "127.0.0.1", "--port", std::to_string(port), "--database", dir.file("scores.sqlite"),
               "--latest-version", latestVersion, "--download-url", "http://example.invalid/korvane",
               "--message", "A new version is out"},
              port)
{
}

std::string WebService::url(const std::string& path) const
{
    return "http://127.0.0.1:" + std::to_string(port) + path;
}

FileShareService::FileShareService()
    : port(freeTcpPort()), process("fileshare.py",
                                   {"--root", dir.path(), "--address", "127.0.0.1", "--port",
                                    std::to_string(port), "--interval", "0.2"},
                                   port)
{
}

// The listener is bound before the thread starts, so getPort is valid once construction ends, and
// a client may connect before accept is called.
ScriptedServer::ScriptedServer(Script script, unsigned int connections, unsigned int timeoutMs)
{
    mListener = listenOn(mPort);
    mThread = std::thread(
        [this, script, connections, timeoutMs]
        {
            // A timed-out accept ends the thread early, so the destructor's join then returns.
            for (unsigned int i = 0; i < connections; ++i)
            {
                int connection = acceptOne(mListener, timeoutMs);
                if (connection < 0)
                    return;
                script(connection);
                close(connection);
            }
        });
}

ScriptedServer::~ScriptedServer()
{
    // Join waits for the scripts to finish, up to one accept timeout per remaining connection, so
    // the listener is never closed beneath the worker.
    mThread.join();
    close(mListener);
}

// MSG_NOSIGNAL turns a write to a closed peer into an error return instead of a SIGPIPE that would
// end the test program; the result is ignored.
void ScriptedServer::send(int socket, const std::string& text)
{
    ::send(socket, text.data(), text.size(), MSG_NOSIGNAL);
}

std::string ScriptedServer::readLine(int socket, unsigned int timeoutMs)
{
    std::string line;
    unsigned int start = brix::Thread::timer();
    // Reads one byte at a time so nothing past the newline is taken from the socket; a line stops
    // at 4096 bytes and the whole read at timeoutMs.
    while (line.size() < 4096 && brix::Thread::timer() - start < timeoutMs)
    {
        // Short waits let the loop recheck the overall deadline.
        if (!waitReadable(socket, 50))
            continue;
        char c = 0;
        // A close or an error ends the read with what came so far, so a partial line can be
        // returned.
        if (recv(socket, &c, 1, 0) != 1)
            break;
        if (c == '\n')
        {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            return line;
        }
        line += c;
    }
    return line;
}

std::string ScriptedServer::readAvailable(int socket, unsigned int idleMs, unsigned int maxBytes)
{
    std::string out;
    char piece[4096];
    // Each wait restarts the idle time, so a steady sender is read until maxBytes; out can pass
    // maxBytes by up to one 4096-byte piece.
    while (out.size() < maxBytes && waitReadable(socket, idleMs))
    {
        ssize_t length = recv(socket, piece, sizeof(piece), 0);
        if (length <= 0)
            break;
        out.append(piece, static_cast<std::size_t>(length));
    }
    return out;
}

// Port 0 in local lets the kernel choose one; getsockname reads back which, and it is returned
// through port.
int ScriptedServer::listenOn(unsigned short& port)
{
    int handle = socket(AF_INET, SOCK_STREAM, 0);
    int yes = 1;
    setsockopt(handle, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
    sockaddr_in local = {};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(handle, reinterpret_cast<sockaddr*>(&local), sizeof(local));
    listen(handle, 4);
    socklen_t size = sizeof(local);
    getsockname(handle, reinterpret_cast<sockaddr*>(&local), &size);
    port = ntohs(local.sin_port);
    return handle;
}

// Polls first so that accept on the blocking listener never waits past timeoutMs.
int ScriptedServer::acceptOne(int listener, unsigned int timeoutMs)
{
    if (!waitReadable(listener, timeoutMs))
        return -1;
    return accept(listener, nullptr, nullptr);
}
// Replies by position, not by the command's text: a greeting, one fixed reply for each of the next
// four commands, the passive address for the fifth, and the transfer replies around the sixth.
ScriptedServer::Script ScriptedServer::shareIndex(const std::string& index)
{
    return [index](int control)
    {
        send(control, "220 Ready\r\n");
        for (const char* reply : {"331 Password\r\n", "230 In\r\n", "250 Here\r\n", "200 Binary\r\n"})
        {
            readLine(control);
            send(control, reply);
        }
        readLine(control);
        unsigned short port = 0;
        int listener = listenOn(port);
        // Passive mode gives the port as high and low bytes: port 40000 gives 156,64.
        send(control, "227 Entering Passive Mode (127,0,0,1," + std::to_string(port / 256) + "," +
                          std::to_string(port % 256) + ")\r\n");
        int data = acceptOne(listener, 3000);
        // The transfer command is read only after the data connection is accepted; whichever the
        // client sends first waits in its socket meanwhile.
        readLine(control);
        send(control, "150 Opening\r\n");
        // 150 and 226 go out even when no data connection came, so the client still sees the reply
        // sequence end.
        if (data >= 0)
        {
            // Blocking, so that the whole index goes however fast the client reads.
            std::size_t sent = 0;
            while (sent < index.size())
            {
                ssize_t length = ::send(data, index.data() + sent, index.size() - sent, MSG_NOSIGNAL);
                if (length <= 0)
                    break;
                sent += static_cast<std::size_t>(length);
            }
            close(data);
        }
        send(control, "226 Done\r\n");
        // Drains what the client sends after 226 until it is quiet for 300 ms, so the script does
        // not close the connection beneath it.
        readAvailable(control, 300);
        close(listener);
    };
}

// Non-blocking, so the worker can accept every pending connection in one pass and stop when accept
// fails.
StallingServer::StallingServer(const std::string& drip, unsigned int holdMs, unsigned int dripMs)
    : mDrip(drip), mHoldMs(holdMs), mDripMs(dripMs)
{
    mListener = ScriptedServer::listenOn(mPort);
    fcntl(mListener, F_SETFL, fcntl(mListener, F_GETFL) | O_NONBLOCK);
    mThread = std::thread(
        [this]
        {
            // Each pass waits at most 20 ms for a new connection, so holds and drips are checked
            // about that often and the destructor's stop is seen soon after it is set.
            while (mRunning)
            {
                waitReadable(mListener, 20);
                const unsigned int now = brix::Thread::timer();
                std::lock_guard<std::mutex> lock(mMutex);
                // Connections accepted in the same pass share one start time.
                for (int socket = accept(mListener, nullptr, nullptr); socket >= 0;
                     socket = accept(mListener, nullptr, nullptr))
                    mConnections.push_back({socket, now, 0, true, false});
                for (Connection& connection : mConnections)
                {
                    if (!connection.held)
                        continue;
                    char ignored[256];
                    // Reads and discards what the client sends; a read of 0 or a hard error means
                    // the client closed its end, recorded as letGo while the connection is still
                    // held.
                    const ssize_t got = ::recv(connection.socket, ignored, sizeof(ignored), MSG_DONTWAIT);
                    if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK))
                        connection.letGo = true;
                    const unsigned int held = now - connection.acceptedAt;
                    // Past the hold the server closes its end; held false keeps the socket from
                    // being used or closed again.
                    if (held >= mHoldMs)
                    {
                        close(connection.socket);
                        connection.held = false;
                    }
                    else if (!mDrip.empty() && mDripMs > 0 && held / mDripMs >= connection.dripped)
                    {
                        ::send(connection.socket, &mDrip[connection.dripped % mDrip.size()], 1,
                               MSG_NOSIGNAL | MSG_DONTWAIT);
                        // dripped counts bytes sent and picks the next one, cycling through drip:
                        // with dripMs 250, byte n goes once held reaches n * 250 ms, so the first
                        // goes at once.
                        ++connection.dripped;
                    }
                }
            }
        });
}

StallingServer::~StallingServer()
{
    // mRunning is atomic, so the worker sees the stop without the mutex; join comes before
    // closing, so the worker never touches a socket closed here.
    mRunning = false;
    mThread.join();
    // Connections past their hold were closed by the worker; only held ones are closed here.
    for (Connection& connection : mConnections)
        if (connection.held)
            close(connection.socket);
    close(mListener);
}

// Counts every connection accepted so far, closed ones included, since entries are never removed.
unsigned int StallingServer::accepted() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return static_cast<unsigned int>(mConnections.size());
}

bool StallingServer::waitAccepted(unsigned int count, unsigned int timeoutMs) const
{
    return pollUntil([] {}, [&] { return accepted() >= count; }, timeoutMs, 10, timeoutMs / 10 + 1);
}

// Indexes follow accept order and stay stable because the list only grows.
bool StallingServer::isHeld(unsigned int index) const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return index < mConnections.size() && mConnections[index].held;
}

// letGo is set only while the server still holds the connection, so a client that closes after the
// hold ended is never seen here.
bool StallingServer::waitLetGo(unsigned int index, unsigned int timeoutMs) const
{
    const auto letGo = [&]
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return index < mConnections.size() && mConnections[index].letGo;
    };
    return pollUntil([] {}, letGo, timeoutMs, 10, timeoutMs / 10 + 1);
}
} // namespace test
