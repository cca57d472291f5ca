/*
 * Keeps the process-wide log file. open moves the previous file aside and installs a new stream
 * under the mutex, and write stamps and appends one line under that same mutex; error, info and
 * debug filter by level before calling write. The stream pointer is atomic, so loggers can test it
 * without the lock, but write reads it again under the lock. A line racing close is therefore
 * dropped rather than sent to a deleted stream. The mutex is made on the first open, and close
 * leaves it in place.
 */
#include "toolkit/log.h"
#include "toolkit/mutex.h"

#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <sys/stat.h>

namespace brix
{
std::atomic<Log::Level> Log::m_LogLevel{Log::DEBUG};
Mutex* Log::m_LogMutex = nullptr;
std::atomic<std::ofstream*> Log::m_LogStream{nullptr};
std::string Log::m_LogPath;
const char* const Log::PREVIOUS_SUFFIX = ".1";
const char* const Log::FALLBACK_SUFFIX = ".2";

bool Log::open(const char* path, bool append)
{
    // Closing first also writes "Log closed" into the old file before that file is renamed away
    // below.
    close();
    if (!m_LogMutex)
        m_LogMutex = new Mutex();
    m_LogPath = path ? path : "";
    // Only a file is kept (never a device given as the log). When it can be kept under neither
    // name (a folder took them), the new run is added to its end rather than emptying it.
    struct stat status;
    // Example with "game.log", a regular file: it becomes "game.log.1", or "game.log.2" when that
    // rename fails; when both fail, append turns true. A missing path or a non-file leaves append
    // as given.
    if (!append && path && stat(path, &status) == 0 && S_ISREG(status.st_mode))
        append = std::rename(path, (m_LogPath + PREVIOUS_SUFFIX).c_str()) != 0 &&
                 std::rename(path, (m_LogPath + FALLBACK_SUFFIX).c_str()) != 0;
    std::ofstream* stream =
        new std::ofstream(path, append ? std::ios::out | std::ios::app : std::ios::out | std::ios::trunc);
    if (!stream->is_open())
    {
        delete stream;
        return false;
    }
    // Installed under the lock so that it pairs with write's locked read.
    m_LogMutex->lock();
    m_LogStream = stream;
    m_LogMutex->unlock();
    m_LogLevel = DEBUG;
    write('X', "Log opened");
    return true;
}

void Log::close()
{
    if (!m_LogStream)
        return;
    // Written while the stream is still attached, so the line reaches the file.
    write('X', "Log closed");
    // A network job let go by its owner may still write; the mutex stays for the process's life.
    m_LogMutex->lock();
    // Detached under the lock: a writer already inside finishes its line first, and later ones
    // find null; only then is the stream closed and deleted, outside the lock.
    std::ofstream* stream = m_LogStream;
    m_LogStream = nullptr;
    m_LogMutex->unlock();
    stream->close();
    delete stream;
}

void Log::setLevel(Level level)
{
    static const char* const NAMES[] = {"NONE", "ERROR", "INFO", "DEBUG"};
    m_LogLevel = level;
    // Levels outside 0..3 are stored but not announced, as NAMES has four entries; a level such as
    // 5 still lets every kind through.
    if (level < NONE || level > DEBUG)
        return;
    std::string line = std::string("Log level set to ") + NAMES[level];
    write('X', line.c_str());
}

void Log::write(char tag, const char* text)
{
    // The mutex is null only before the first open.
    if (!m_LogStream || !m_LogMutex)
        return;

    timespec now;
    // The stamp is built before the lock is taken, which keeps the lock short; milliseconds come
    // from tv_nsec, e.g. 123456789 ns gives 123.
    clock_gettime(CLOCK_REALTIME, &now);
    tm local;
    localtime_r(&now.tv_sec, &local);
    char stamp[64];
    std::snprintf(stamp, sizeof(stamp), "%04d-%02d-%02d %02d:%02d:%02d.%03d", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                  static_cast<int>(now.tv_nsec / 1000000));

    m_LogMutex->lock();
    // Read again here because close may have detached the stream since the unlocked test above.
    if (std::ofstream* stream = m_LogStream)
    {
        *stream << tag << ' ' << stamp << ' ' << text << '\n';
        // Flushed after every line so that the file is complete up to a crash.
        stream->flush();
    }
    m_LogMutex->unlock();
}

// The formatted variants share this body; the level test comes first so that dropped
// messages are never formatted.
#define BRIX_LOG_FORMATTED(tag, level)                                                                       \
    if (!m_LogStream || m_LogLevel < level)                                                                  \
        return;                                                                                              \
    char buffer[MESSAGE_BUFFER_SIZE];                                                                        \
    va_list args;                                                                                            \
    va_start(args, format);                                                                                  \
    std::vsnprintf(buffer, sizeof(buffer), format, args);                                                    \
    va_end(args);                                                                                            \
    buffer[MESSAGE_BUFFER_SIZE - 1] = '\0';                                                                  \
    write(tag, buffer);

void Log::error(const char* format, ...)
{
    BRIX_LOG_FORMATTED('E', ERROR)
}

void Log::info(const char* format, ...)
{
    BRIX_LOG_FORMATTED('I', INFO)
}

void Log::debug(const char* format, ...)
{
    BRIX_LOG_FORMATTED('D', DEBUG)
}

#undef BRIX_LOG_FORMATTED

void Log::error(const std::string& text)
{
    // write does no level test, so each string variant makes its own.
    if (m_LogStream && m_LogLevel >= ERROR)
        write('E', text.c_str());
}

void Log::info(const std::string& text)
{
    if (m_LogStream && m_LogLevel >= INFO)
        write('I', text.c_str());
}

void Log::debug(const std::string& text)
{
    if (m_LogStream && m_LogLevel >= DEBUG)
        write('D', text.c_str());
}
} // namespace brix
