/*
 * Packs bytes or a file into a single zlib stream in a caller's buffer. It also unpacks such a
 * stream into a file. Unpacking goes through a temporary file, which takes the target's place only
 * once the stream ends cleanly. compress and compressFile share startPacking, which opens the
 * deflate stream on the output buffer, and finishPacking, which sends Z_FINISH and turns anything
 * short of Z_STREAM_END into 0. Once a stream has started, each path ends it with deflateEnd or
 * inflateEnd, on success and failure alike. Only decompressFile records a reason in mError.
 */
#include "engine/core/zlibcompressor.h"

#include "toolkit/log.h"
#include "toolkit/temporaryfile.h"

#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace brix
{
namespace
{
const char* errorText(const z_stream& stream, int result)
{
    // zlib's own message is more specific when it has set one; otherwise the result code's generic
    // text is used.
    return stream.msg ? stream.msg : zError(result);
}

// A packing stream into the buffer; false, logged, when zlib cannot start one.
bool startPacking(z_stream& stream, unsigned char* buffer, unsigned int bufferSize)
{
    const int result = deflateInit(&stream, ZLibCompressor::COMPRESSION_LEVEL);
    if (result != Z_OK)
    {
        Log::error("ZLib deflateInit failed: %s", errorText(stream, result));
        return false;
    }
    stream.next_out = buffer;
    // A null buffer gives zlib no room, so the stream can never be finished and the call returns
    // 0.
    stream.avail_out = buffer ? bufferSize : 0;
    return true;
}

// Ends the stream: the bytes written in all, or 0, logged, when it could not end.
unsigned int finishPacking(z_stream& stream)
{
    const int result = deflate(&stream, Z_FINISH);
    if (result == Z_STREAM_END)
        return static_cast<unsigned int>(stream.total_out);
    // Z_OK here means the stream could not end for want of room.
    Log::error("ZLib deflate (finish) failed: %s", errorText(stream, result == Z_OK ? Z_BUF_ERROR : result));
    // 0 can stand for failure because a finished zlib stream is never empty: even empty input
    // yields header and checksum bytes.
    return 0;
}
} // namespace

unsigned int ZLibCompressor::compress(const void* data, unsigned int size, unsigned char* buffer,
                                      unsigned int bufferSize)
{
    z_stream stream = {};
    if (!startPacking(stream, buffer, bufferSize))
        return 0;
    stream.next_in = static_cast<Bytef*>(const_cast<void*>(data));
    stream.avail_in = data ? size : 0;
    const unsigned int written = finishPacking(stream);
    deflateEnd(&stream);
    return written;
}

unsigned int ZLibCompressor::compressFile(const std::string& path, unsigned char* buffer,
                                          unsigned int bufferSize)
{
    z_stream stream = {};
    if (!startPacking(stream, buffer, bufferSize))
        return 0;

    FILE* file = std::fopen(path.c_str(), "rb");
    unsigned int written = 0;
    unsigned char block[BLOCK_SIZE];
    while (file)
    {
        size_t count = std::fread(block, 1, sizeof(block), file);
        if (count > 0)
        {
            stream.next_in = block;
            stream.avail_in = static_cast<uInt>(count);
            const int result = deflate(&stream, Z_NO_FLUSH);
            if (result != Z_OK)
            {
                Log::error("ZLib deflate failed: %s", errorText(stream, result));
                break;
            }
            // A buffer filled exactly counts as full, because deflate may still hold unconsumed
            // input and the finish step needs room for the stream's end.
            if (stream.avail_out == 0)
            {
                Log::error("Compression output buffer full");
                break;
            }
        }
        // At end of file the last, possibly short, block has already been fed. A file whose size
        // is a multiple of BLOCK_SIZE gets here on a read of 0 bytes, and so does an empty file.
        if (std::feof(file))
        {
            written = finishPacking(stream);
            break;
        }
        if (count < sizeof(block))
        {
            Log::error("Unable to read data from %s", path.c_str());
            break;
        }
    }
    // file is null only when fopen failed; the loop never ran, so written is still 0.
    if (file)
        std::fclose(file);
    else
        Log::error("Unable to read data from %s", path.c_str());
    deflateEnd(&stream);
    return written;
}

unsigned int ZLibCompressor::decompressFile(const unsigned char* data, unsigned int size,
                                            const std::string& path, unsigned int maxSize)
{
    // The old file stays until the new one is restored whole.
    mError.clear();
    TemporaryFile file(path);
    if (!file.isOpen())
    {
        mError = std::strerror(errno);
        Log::error("Unable to write data to %s: %s", path.c_str(), mError.c_str());
        return 0;
    }
    z_stream stream = {};
    stream.next_in = const_cast<unsigned char*>(data);
    stream.avail_in = data ? size : 0;
    int result = inflateInit(&stream);
    if (result != Z_OK)
    {
        Log::error("ZLib inflateInit failed: %s", errorText(stream, result));
        mError = "damaged data";
        return 0;
    }

    bool complete = false;
    unsigned char block[BLOCK_SIZE];
    for (;;)
    {
        stream.next_out = block;
        stream.avail_out = sizeof(block);
        result = inflate(&stream, Z_NO_FLUSH);
        if (result != Z_OK && result != Z_STREAM_END)
        {
            Log::error("ZLib inflate failed: %s", errorText(stream, result));
            mError = "damaged data";
            break;
        }
        // Checked before each block is written, so the file never gets more than maxSize bytes.
        // With maxSize 1500, a second full block brings total_out to 2048 and the loop stops
        // before writing it.
        if (maxSize > 0 && stream.total_out > maxSize)
        {
            Log::error("Unpacked data exceeds %u bytes", maxSize);
            mError = "larger than " + std::to_string(maxSize) + " bytes";
            break;
        }
        // inflate may fill only part of the block, or none of it when it only consumed input.
        if (!file.write(block, sizeof(block) - stream.avail_out))
        {
            mError = std::strerror(errno);
            Log::error("Unable to write data to %s: %s", path.c_str(), mError.c_str());
            break;
        }
        if (result == Z_STREAM_END)
        {
            complete = true;
            break;
        }
    }
    unsigned long total = stream.total_out;
    inflateEnd(&stream);

    if (!complete)
    {
        if (mError.empty())
            mError = "damaged data";
        return 0;
    }
    // Only here does the new content replace the target.
    if (!file.commit())
    {
        mError = std::strerror(errno);
        Log::error("Unable to write data to %s: %s", path.c_str(), mError.c_str());
        return 0;
    }
    return static_cast<unsigned int>(total);
}
} // namespace brix
