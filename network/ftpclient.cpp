/*
 * Runs a blocking FTP session over one control socket plus a fresh data socket for each transfer.
 * connect logs in; each transfer then opens a passive data connection, sends its command and
 * expects 150, moves the data, closes the data socket, and only then reads the 226 completion.
 * executeCommand writes one line and reads one reply. readResponse pulls bytes into mBuffer, and
 * takeResponse cuts whole replies off its front; leftover bytes stay there for the next reply.
 * mResponse and mRefusal describe only the latest command, and mControl is shared with every
 * socket so cancellation and deadlines reach all waits.
 */
#include "network/ftpclient.h"

#include "toolkit/file.h"
#include "toolkit/log.h"
#include "toolkit/peertext.h"
#include "toolkit/temporaryfile.h"
#include "toolkit/thread.h"

#include <cctype>
#include <fstream>
#include <sstream>

namespace brix
{
namespace
{
// A whole reply, however it trickles in, must arrive within this time.
const unsigned int RESPONSE_TOTAL_TIMEOUT = 10000;
// A whole download or listing must arrive within this time.
const unsigned int DATA_TOTAL_TIMEOUT = 60000;
// Every FTP reply code is three digits.
const unsigned int CODE_LENGTH = 3;

// True when the line opens with three digits followed by nothing, a blank or '-': "230 OK" and
// "220-Hi" pass, while "23 x" and "2300" fail.
bool startsWithCode(const std::string& line)
{
    if (line.size() < CODE_LENGTH)
        return false;
    for (unsigned int i = 0; i < CODE_LENGTH; ++i)
    {
        if (!std::isdigit(static_cast<unsigned char>(line[i])))
            return false;
    }
    return line.size() == CODE_LENGTH || line[CODE_LENGTH] == ' ' || line[CODE_LENGTH] == '-';
}

// Drops one trailing '\r', so replies ending in CRLF and in bare LF compare alike.
std::string withoutCR(const std::string& line)
{
    return !line.empty() && line.back() == '\r' ? line.substr(0, line.size() - 1) : line;
}
} // namespace

FTPClient::FTPClient()
    : mConnectTimeout(DEFAULT_CONNECT_TIMEOUT), mResponseTimeout(DEFAULT_RESPONSE_TIMEOUT), mLoggedIn(false)
{
}

FTPClient::~FTPClient()
{
    disconnect();
}

bool FTPClient::connect(const std::string& server, const std::string& user, const std::string& password)
{
    // Ends any previous session first, so its QUIT goes out and its buffered bytes cannot be taken
    // as this server's greeting.
    disconnect();
    mFileTooLarge = false;
    mResponse.clear();
    mRefusal.clear();
    NetworkAddress address(server);
    if (!address.isValid() || !mSocket.connect(address, mConnectTimeout))
        return false;
    std::string rest;
    // The empty command sends nothing and only reads the greeting. Login then needs 331 after USER
    // and 230 after PASS, so a server that answers USER with 230 at once fails here.
    if (!executeCommand("", "220", rest) || !executeCommand("USER " + user, "331", rest) ||
        !executeCommand("PASS " + password, "230", rest))
    {
        // mLoggedIn is still false here, so the socket closes without a QUIT.
        mSocket.close();
        return false;
    }
    mLoggedIn = true;
    return true;
}

// The control socket gets the job at once; each data socket is given it in openDataConnection.
void FTPClient::setControl(NetworkJob::Control* control)
{
    mControl = control;
    mSocket.setControl(control);
}

void FTPClient::disconnect()
{
    // A job that is cancelled or out of time says no goodbye.
    if (mLoggedIn && !(mControl && mControl->isOver()))
        writeCommand("QUIT");
    // mBuffer is emptied so bytes left from this session are never parsed as the next session's
    // replies.
    mLoggedIn = false;
    mSocket.close();
    mBuffer.clear();
}

bool FTPClient::changeDirectory(const std::string& directory)
{
    std::string rest;
    return executeCommand("CWD " + directory, "250", rest);
}

bool FTPClient::deleteFile(const std::string& remotePath)
{
    std::string rest;
    return executeCommand("DELE " + remotePath, "250", rest);
}

// The order is RETR, then 150, then all data until the server closes, then 226; the local file is
// touched only after that and only if the job was not cancelled.
bool FTPClient::getFile(const std::string& remotePath, const std::string& localPath, unsigned int maxSize)
{
    mFileTooLarge = false;
    TCPSocket data;
    std::string rest;
    if (!openDataConnection(data) || !executeCommand("RETR " + remotePath, "150", rest))
        return false;
    std::ostringstream content;
    // On a refused oversized file readData sets mFileTooLarge, which was cleared above so a
    // success leaves it false.
    if (!readData(data, content, maxSize, &mFileTooLarge))
        return false;
    data.close();
    if (!executeCommand("", "226", rest))
        return false;
    // A cancelled job's file is taken by nobody.
    if (mControl && mControl->isCancelled())
        return false;

    // Bytes go to the temporary file first, so localPath changes only when commit succeeds.
    TemporaryFile file(localPath);
    const std::string bytes = content.str();
    if (!file.isOpen())
    {
        Log::error("Unable to open local file '%s'", localPath.c_str());
        return false;
    }
    if (!file.write(bytes.data(), bytes.size()) || !file.commit())
    {
        Log::error("Data steam writing failed");
        return false;
    }
    return true;
}

// Unlike getFile, a cut read returns at once with the first maxSize bytes and never reads the 226
// completion; that reply is still owed on the control connection.
bool FTPClient::getText(const std::string& remotePath, std::string& text, unsigned int maxSize, bool& cut)
{
    cut = false;
    TCPSocket data;
    std::string rest;
    if (!openDataConnection(data) || !executeCommand("RETR " + remotePath, "150", rest))
        return false;
    std::string content;
    if (!data.receiveAll(content, maxSize, mResponseTimeout, DATA_TOTAL_TIMEOUT, &cut))
    {
        if (!cut)
        {
            Log::error("Data socket read timeout");
            return false;
        }
        Log::info("Only the first %u bytes of '%s' read", static_cast<unsigned int>(content.size()),
                  PeerText::forLog(remotePath).c_str());
        text.swap(content);
        return true;
    }
    data.close();
    if (!executeCommand("", "226", rest))
        return false;
    text.swap(content);
    return true;
}

// Sends the file in pieces, half-closes the data socket to mark its end, then waits for the server
// to close its side before reading 226.
bool FTPClient::putFile(const std::string& localPath, const std::string& remotePath)
{
    std::ifstream in(localPath, std::ios::binary);
    if (!in)
    {
        Log::error("Unable to open local file '%s'", localPath.c_str());
        return false;
    }
    TCPSocket data;
    std::string rest;
    if (!openDataConnection(data) || !executeCommand("STOR " + remotePath, "150", rest))
        return false;
    if (!writeData(data, in))
        return false;
    // A server that took the data closes its end once it has read all of it; one that never
    // accepted the connection leaves it silent or resets it.
    std::string echo;
    // Up to DATA_PIECE_SIZE bytes are allowed back; any failure, whether a reset, a silence or too
    // much data, counts as the server not taking the file.
    if (!data.shutdownSend() ||
        !data.receiveAll(echo, DATA_PIECE_SIZE, mResponseTimeout, RESPONSE_TOTAL_TIMEOUT))
    {
        Log::error("The server did not take the data of '%s'", PeerText::forLog(remotePath).c_str());
        return false;
    }
    data.close();
    return executeCommand("", "226", rest);
}

// NLST names are appended to names; the list is not cleared first.
bool FTPClient::listFiles(const std::string& pattern, std::list<std::string>& names)
{
    TCPSocket data;
    std::string rest;
    if (!openDataConnection(data) || !executeCommand("NLST " + pattern, "150", rest))
        return false;
    if (!readData(data, names))
        return false;
    data.close();
    return executeCommand("", "226", rest);
}

bool FTPClient::openDataConnection(TCPSocket& data)
{
    std::string rest;
    if (!executeCommand("TYPE I", "200", rest) || !executeCommand("PASV", "227", rest))
        return false;
    NetworkAddress offered = parsePasvAddress(rest);
    if (!offered.isValid())
        return false;
    // Only the port is taken: a server must not send our data connections elsewhere.
    NetworkAddress address(mSocket.getRemoteAddress().getAddress(), offered.getPort());
    data.setControl(mControl);
    // Only logged: a differing address is not an error, since only its port is used.
    if (offered.getAddress() != address.getAddress())
        Log::debug("Passive address %s replaced by the server's own", offered.toString().c_str());
    if (!data.connect(address, mConnectTimeout))
    {
        Log::error("Unable to open data connection to %s", address.toString().c_str());
        return false;
    }
    return true;
}

NetworkAddress FTPClient::parsePasvAddress(const std::string& text)
{
    std::size_t position = text.find('(');
    unsigned int numbers[6] = {};
    bool valid = position != std::string::npos;
    for (unsigned int i = 0; valid && i < 6; ++i)
    {
        // position starts on '(' and then on each separator, so this steps past it to the next
        // number.
        ++position;
        std::size_t start = position;
        unsigned int value = 0;
        // At most three digits per number, so "(1234,...)" fails, because the fourth digit is not
        // the expected separator.
        while (position < text.size() && position - start < 3 &&
               std::isdigit(static_cast<unsigned char>(text[position])))
            value = value * 10 + static_cast<unsigned int>(text[position++] - '0');
        char separator = i < 5 ? ',' : ')';
        // Each number needs at least one digit, at most 255, and a following ',' (or ')' after the
        // sixth); a reply cut short fails the test position < size.
        valid = position > start && value <= 255 && position < text.size() && text[position] == separator;
        numbers[i] = value;
    }
    // Port 0 cannot be connected to, so it is rejected like a malformed reply.
    if (!valid || (numbers[4] == 0 && numbers[5] == 0))
    {
        Log::error("Unable to parse address from PASV response '%s'", PeerText::forLog(text).c_str());
        return NetworkAddress();
    }
    // The first number becomes the highest byte of the address.
    unsigned int address = numbers[0] << 24 | numbers[1] << 16 | numbers[2] << 8 | numbers[3];
    return NetworkAddress(address, static_cast<unsigned short>(numbers[4] * 256 + numbers[5]));
}

// An empty command only reads a reply, as with the greeting or a 226 completion. mRefusal is set
// only when a reply arrived with the wrong code; write or read failures leave it empty.
bool FTPClient::executeCommand(const std::string& command, const std::string& expectedCode, std::string& rest)
{
    mResponse.clear();
    mRefusal.clear();
    Log::debug("Executing command '%s'", PeerText::forLog(command).c_str());
    if (!command.empty() && !writeCommand(command))
    {
        Log::error("FTP command writing failed");
        return false;
    }
    std::string code;
    if (!readResponse(code, rest))
    {
        Log::error("FTP command response reading failed");
        return false;
    }
    Log::debug("Received response '%s'", PeerText::forLog(mResponse).c_str());
    if (code != expectedCode)
    {
        // For example, "421 Too many users" gives code "421", rest "Too many users" and a refusal
        // of "421 Too many users".
        mRefusal = rest.empty() ? code : code + " " + rest;
        Log::error("Unexpected response '%s' from FTP server", PeerText::forLog(mResponse).c_str());
        return false;
    }
    return true;
}

bool FTPClient::writeCommand(const std::string& command)
{
    // A line break inside a name would smuggle in a second command.
    if (command.find_first_of("\r\n") != std::string::npos)
    {
        Log::error("Refusing FTP command with a line break");
        return false;
    }
    std::string line = command + "\r\n";
    return mSocket.transmit(reinterpret_cast<const unsigned char*>(line.data()), line.size());
}

// Trace: the buffer "150 Opening\r\n226 Done\r\n" yields code 150, text "Opening", and leaves "226
// Done\r\n" for the next call. With "220-Hi\r\n220 Ready\r\n" it yields code 220 and text "Ready",
// and whole spans both lines.
int FTPClient::takeResponse(std::string& buffer, std::string& code, std::string& text, std::string& whole)
{
    std::size_t end = buffer.find('\n');
    if (end == std::string::npos)
        return buffer.size() > MAX_RESPONSE_SIZE ? -1 : 0;
    std::string first = withoutCR(buffer.substr(0, end));
    if (!startsWithCode(first))
    {
        // The bad line goes into whole so the caller can log what the server sent.
        whole = first;
        return -1;
    }
    std::string lastLine = first;
    if (first.size() > CODE_LENGTH && first[CODE_LENGTH] == '-')
    {
        // A multi-line reply ends at a line that starts with the same code and a blank.
        const std::string closing = first.substr(0, CODE_LENGTH) + " ";
        for (;;)
        {
            std::size_t next = buffer.find('\n', end + 1);
            if (next == std::string::npos)
                return buffer.size() > MAX_RESPONSE_SIZE ? -1 : 0;
            lastLine = withoutCR(buffer.substr(end + 1, next - end - 1));
            end = next;
            if (lastLine.compare(0, closing.size(), closing) == 0)
                break;
        }
    }
    // A complete reply is still refused when, with its line break, it exceeds the limit.
    if (end + 1 > MAX_RESPONSE_SIZE)
        return -1;
    whole = withoutCR(buffer.substr(0, end));
    buffer.erase(0, end + 1);
    code = first.substr(0, CODE_LENGTH);
    // Skips the code and its separator; a bare "226" gives empty text.
    text = lastLine.size() > CODE_LENGTH ? lastLine.substr(CODE_LENGTH + 1) : std::string();
    return 1;
}

// Each pass first tries the buffer, because an earlier read may already hold the whole reply. Only
// then does it check the total deadline and read more. Each idle wait lasts at most
// mResponseTimeout, and the whole reply at most RESPONSE_TOTAL_TIMEOUT.
bool FTPClient::readResponse(std::string& code, std::string& rest)
{
    unsigned int start = Thread::timer();
    for (;;)
    {
        int taken = takeResponse(mBuffer, code, rest, mResponse);
        if (taken > 0)
            return true;
        if (taken < 0)
        {
            Log::error("Invalid response '%s' from FTP server",
                       PeerText::forLog(mResponse.substr(0, 256)).c_str());
            // The unparsable bytes are discarded, since they would block every later reply.
            mBuffer.clear();
            return false;
        }
        if (Thread::timer() - start > RESPONSE_TOTAL_TIMEOUT)
        {
            // Records on the job that it failed by timing out.
            if (mControl)
                mControl->setFailure(NetworkJob::FAILURE_TIMED_OUT);
            Log::error("Response wait timeout");
            return false;
        }
        unsigned char piece[CONTROL_PIECE_SIZE];
        unsigned int length = 0;
        if (!mSocket.receive(piece, sizeof(piece), length))
            return false;
        if (length > 0)
        {
            mBuffer.append(reinterpret_cast<const char*>(piece), length);
            continue;
        }
        // A zero-length read on a closed socket is the server hanging up; on an open one it only
        // means nothing has arrived yet.
        if (!mSocket.isConnected())
        {
            Log::error("Connection unexpectedly closed by server");
            return false;
        }
        if (!mSocket.wait(mResponseTimeout))
        {
            Log::error("Response wait timeout");
            return false;
        }
    }
}

// Reads the whole data connection into memory, up to maxSize bytes, before writing any of it to
// out. exceeded is written only on failure, telling an oversized transfer from a timeout.
bool FTPClient::readData(TCPSocket& socket, std::ostream& out, unsigned int maxSize, bool* exceeded)
{
    std::string content;
    bool over = false;
    if (!socket.receiveAll(content, maxSize, mResponseTimeout, DATA_TOTAL_TIMEOUT, &over))
    {
        if (over)
            Log::error("Data of more than %u bytes refused", maxSize);
        else
            Log::error("Data socket read timeout");
        if (exceeded)
            *exceeded = over;
        return false;
    }
    if (!out.write(content.data(), static_cast<std::streamsize>(content.size())))
    {
        Log::error("Data steam writing failed");
        return false;
    }
    return true;
}

// The listing is capped at MAX_LIST_SIZE and split on '\n'; each line loses its '\r', and empty
// lines are dropped.
bool FTPClient::readData(TCPSocket& socket, std::list<std::string>& lines)
{
    std::ostringstream content;
    if (!readData(socket, content, MAX_LIST_SIZE))
        return false;
    std::istringstream in(content.str());
    std::string line;
    while (std::getline(in, line))
    {
        line = withoutCR(line);
        if (!line.empty())
            lines.push_back(line);
    }
    return true;
}

// The final short read sets the stream's fail state but gcount still counts its bytes, so the last
// piece is sent before the loop ends; only bad() counts as a read error.
bool FTPClient::writeData(TCPSocket& socket, std::istream& in)
{
    char piece[DATA_PIECE_SIZE];
    while (in)
    {
        in.read(piece, sizeof(piece));
        std::streamsize length = in.gcount();
        if (in.bad())
        {
            Log::error("Data steam reading failed");
            return false;
        }
        if (length > 0 && !socket.transmit(reinterpret_cast<const unsigned char*>(piece),
                                           static_cast<unsigned int>(length)))
        {
            Log::error("Data socket transmit failed");
            return false;
        }
    }
    return true;
}
} // namespace brix
