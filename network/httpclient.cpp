/*
 * Sends one HTTP request over a new TCP connection and reads its answer. send turns the URL into a
 * server and path (decodeURL), writes the request text (createRequest), transmits it, reads until
 * the server closes or a limit is hit, and splits the reply into status, headers and body
 * (parseResponse). Each failing step logs why and makes send return an empty message.
 */
#include "network/httpclient.h"

#include "network/networkaddress.h"
#include "network/tcpsocket.h"
#include "toolkit/log.h"

#include <algorithm>

namespace brix
{
namespace
{
const char* const LENGTH_HEADER = "Content-Length";

// Drops the spaces and tabs a header value starts with, so " 12" and "12" compare equal; a value
// of blanks only gives an empty string, since min turns npos into the size.
std::string withoutLeadingBlanks(const std::string& value)
{
    return value.substr(std::min(value.find_first_not_of(" \t"), value.size()));
}
} // namespace

HTTPMessage HTTPClient::send(const std::string& url, Method method, const HTTPMessage& request,
                             unsigned int maxResponseSize, NetworkJob::Control* control, bool* sent)
{
    if (sent)
        *sent = false;
    NetworkAddress address;
    std::string path;
    std::string text;
    if (!decodeURL(url, address, path) || !createRequest(path, method, request, text))
        return HTTPMessage();

    // With the job's control set on the socket, each blocking step below can end early when the
    // job is cancelled or past its deadline.
    TCPSocket socket;
    socket.setControl(control);
    socket.setTransmitTimeout(TRANSMIT_TIMEOUT);
    if (!socket.connect(address, CONNECT_TIMEOUT))
        return HTTPMessage();
    if (!socket.transmit(reinterpret_cast<const unsigned char*>(text.data()), text.size()))
        return HTTPMessage();
    // Set only once the whole request text is out, so a failure while receiving tells the caller
    // the server may have acted on it.
    if (sent)
        *sent = true;
    std::string reply;
    // The reply is everything read until the server closes, within maxResponseSize bytes and the
    // idle and total timeouts.
    if (!socket.receiveAll(reply, maxResponseSize, RECEIVE_IDLE_TIMEOUT, RECEIVE_TOTAL_TIMEOUT))
        return HTTPMessage();
    socket.close();

    HTTPMessage response;
    if (!parseResponse(reply, response))
        return HTTPMessage();
    return response;
}

bool HTTPClient::decodeURL(const std::string& url, NetworkAddress& address, std::string& path)
{
    address.setInvalid();
    std::size_t schemeEnd = url.find("://");
    std::string scheme = url.substr(0, schemeEnd);
    if (schemeEnd == std::string::npos || scheme != "http")
    {
        Log::error("Unsupported URL scheme '%s'", scheme.c_str());
        return false;
    }
    std::size_t hostStart = schemeEnd + 3;
    std::size_t pathStart = url.find('/', hostStart);
    std::string host =
        url.substr(hostStart, pathStart == std::string::npos ? std::string::npos : pathStart - hostStart);
    path = pathStart == std::string::npos ? std::string("/") : url.substr(pathStart);
    if (host.empty())
    {
        Log::error("Missing host in URL '%s'", url.c_str());
        return false;
    }
    address = NetworkAddress(host);
    // A host with no port of its own parses with port 0 and gets port 80 instead.
    if (address.isValid() && address.getPort() == 0)
        address = NetworkAddress(address.getAddress(), DEFAULT_PORT);
    return address.isValid();
}

bool HTTPClient::createRequest(const std::string& path, Method method, const HTTPMessage& request,
                               std::string& out)
{
    if (method == GET)
        out = "GET ";
    else if (method == POST)
        out = "POST ";
    else
    {
        Log::error("Unsupported HTTP method");
        return false;
    }
    out += path + " HTTP/1.0\r\n";
    for (const HTTPMessage::Header& header : request.getHeaders())
        out += header.name + ": " + header.value + "\r\n";
    // Only a POST is given a length when the caller set none, from the body's byte count.
    if (method == POST && !request.hasHeader("Content-length"))
        out += "Content-length: " + std::to_string(request.getBody().size()) + "\r\n";
    out += "\r\n";
    out += request.getBody();
    return true;
}

bool HTTPClient::parseResponse(const std::string& text, HTTPMessage& out)
{
    out = HTTPMessage();
    // Status line: a protocol word, blanks, a decimal status; the rest of the line is skipped.
    std::size_t position = 0;
    while (position < text.size() && text[position] != ' ' && text[position] != '\n')
        ++position;
    while (position < text.size() && text[position] == ' ')
        ++position;
    std::size_t digits = position;
    unsigned int status = 0;
    // At most nine digits are read, so status cannot overflow an unsigned int; a tenth digit then
    // fails the check below.
    while (position < text.size() && text[position] >= '0' && text[position] <= '9' && position - digits < 9)
        status = status * 10 + static_cast<unsigned int>(text[position++] - '0');
    // Fails when no digit was found or the digits run into anything but a blank or the line end,
    // as in "HTTP/1.0 20x OK".
    if (position == digits ||
        (position < text.size() && text[position] != ' ' && text[position] != '\r' && text[position] != '\n'))
    {
        Log::error("Invalid status code in HTTP response");
        return false;
    }
    std::size_t lineEnd = text.find('\n', position);
    // The status line must end within MAX_STATUS_LINE characters after the code; for "HTTP/1.0 200
    // OK\r\n" status becomes 200 and the header lines start after the LF.
    if (lineEnd == std::string::npos || lineEnd - position > MAX_STATUS_LINE)
    {
        Log::error("Invalid status line in HTTP response");
        return false;
    }
    out.setStatus(status);
    position = lineEnd + 1;

    // Header lines up to an empty one; servers that end lines with a lone LF are understood too.
    for (;;)
    {
        lineEnd = text.find('\n', position);
        std::string line =
            text.substr(position, lineEnd == std::string::npos ? std::string::npos : lineEnd - position);
        position = lineEnd == std::string::npos ? text.size() : lineEnd + 1;
        if (line.empty() || line == "\r")
            break;
        if (lineEnd == std::string::npos)
        {
            Log::error("HTTP response ends inside its headers");
            out = HTTPMessage();
            return false;
        }
        std::size_t separator = line.find(": ");
        if (separator == std::string::npos)
            continue;
        const std::string name = line.substr(0, separator);
        std::string value = line.substr(separator + 2);
        // Trailing blanks and the CR of a CRLF line are dropped from the value; leading blanks
        // stay.
        std::size_t last = value.find_last_not_of(" \t\r\n");
        value.erase(last == std::string::npos ? 0 : last + 1);
        // Two lengths that differ leave the body's end unknown, whichever came last.
        if (HTTPMessage::equalsIgnoreCase(name, LENGTH_HEADER) && out.hasHeader(name) &&
            withoutLeadingBlanks(out.getHeader(name)) != withoutLeadingBlanks(value))
        {
            Log::error("HTTP response has two different Content-Length headers");
            out = HTTPMessage();
            return false;
        }
        out.setHeader(name, value);
    }
    std::string body = text.substr(position);
    // A declared length holds the body to it: fewer bytes are an answer cut short, more are not
    // part of it.
    if (out.hasHeader(LENGTH_HEADER))
    {
        const std::string declared = withoutLeadingBlanks(out.getHeader(LENGTH_HEADER));
        // Up to MAX_LENGTH_DIGITS digits and nothing else, so stoull below cannot throw or
        // overflow: 18 nines stay under the 64-bit limit.
        if (declared.empty() || declared.size() > MAX_LENGTH_DIGITS ||
            declared.find_first_not_of("0123456789") != std::string::npos)
        {
            Log::error("Invalid Content-Length in HTTP response");
            out = HTTPMessage();
            return false;
        }
        const unsigned long long length = std::stoull(declared);
        if (length > body.size())
        {
            Log::error("HTTP response body has %zu of the %llu bytes its Content-Length declares",
                       body.size(), length);
            out = HTTPMessage();
            return false;
        }
        // Example: Content-Length 5 with "hello!!" after the headers keeps "hello"; with "hel" the
        // reply fails above.
        body.resize(static_cast<std::size_t>(length));
    }
    out.setBody(body);
    return true;
}
} // namespace brix
