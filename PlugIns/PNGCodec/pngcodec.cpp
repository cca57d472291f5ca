/*
 * Decodes PNG images for OGRE through libpng and writes 8-bit RGB PNG files. decode checks the
 * signature itself, lets libpng read the rest of the stream through Read, maps the resulting
 * colour type and bit depth to an OGRE pixel format, and copies libpng's rows into a memory
 * stream, reversing bytes for the formats OGRE stores backwards. encodeToFile turns any pixel
 * format into RGB rows, writes them through a FileSink into a locked, uniquely named temporary
 * beside the target, flushes and syncs it, renames it over the target and then syncs the folder.
 * libpng errors long-jump into small setjmp functions that own nothing, while ReadStructs and
 * WriteStructs free libpng's structures on every way out, including the exceptions fail throws.
 */
#include "PlugIns/PNGCodec/pngcodec.h"

#include <OgreColourValue.h>
#include <OgreDataStream.h>
#include <OgreException.h>
#include <OgreImage.h>
#include <OgrePixelFormat.h>

#include <cerrno>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/file.h>
#include <unistd.h>
#include <vector>

namespace PNG
{
// Reported as the file of every exception that fail throws.
const char* const PNGCodec::SOURCE_FILE = "PlugIns/PNGCodec/TevraPNGCodec.cpp";

namespace
{
// Both the codec's type and the extension magicNumberToFileExt returns on a match.
const char* const TYPE = "png";
const char* const DECODE_SOURCE = "PNGCodec::decode";
const char* const ENCODE_SOURCE = "PNGCodec::encode";
// The part of the signature that tells a PNG file from other images.
const unsigned char MAGIC[] = {0x89, 0x50, 0x4E, 0x47};
// magicNumberToFileExt needs at least this many bytes before it compares anything.
const size_t MAGIC_SIZE = sizeof(MAGIC);
// Written images have 3 channels of 8 bits, so a row is width × 3 bytes and any alpha is dropped.
const int ENCODED_BIT_DEPTH = 8;
const int ENCODED_CHANNELS = 3;
// A file is written to a temporary of its own beside it, "<file>.<random>.tmp", as the game's
// other writers do, so that the game's start-up knows one a crash left behind by its name.
const char* const TEMPORARY_SUFFIX = ".tmp";
const char TEMPORARY_CHARACTERS[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
const unsigned TEMPORARY_RANDOM_LENGTH = 6;
// After this many names that all exist, createTemporary gives up with errno still EEXIST.
const unsigned TEMPORARY_ATTEMPTS = 100;

// libpng hands 16-bit samples over big-endian; OGRE's short formats are native.
const int READ_TRANSFORMS = PNG_TRANSFORM_PACKING | PNG_TRANSFORM_EXPAND |
                            (OGRE_ENDIAN == OGRE_ENDIAN_LITTLE ? PNG_TRANSFORM_SWAP_ENDIAN : 0);

// Goes through OGRE's exception factory so the exception carries the code, text, method and line;
// noreturn lets callers such as encode end without a return.
[[noreturn]] void fail(Ogre::Exception::ExceptionCodes code, const Ogre::String& text, const char* source,
                       long line)
{
    Ogre::ExceptionFactory::throwException(code, text, source, PNGCodec::SOURCE_FILE, line);
}

// libpng's structures, destroyed whichever way an operation leaves.
struct ReadStructs
{
    png_structp png = nullptr;
    png_infop info = nullptr;
    // Destroys only what was created: info is passed only when non-null, and nothing is done when
    // creating the read struct itself failed.
    ~ReadStructs()
    {
        if (png)
            png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    }
};

struct WriteStructs
{
    png_structp png = nullptr;
    png_infop info = nullptr;
    // Same rule as ReadStructs, for the write structures.
    ~WriteStructs()
    {
        if (png)
            png_destroy_write_struct(&png, info ? &info : nullptr);
    }
};

// The functions below are where libpng long-jumps back to on an error: they own nothing, so
// the jump skips no destructor. Each returns false when libpng failed.
bool readImage(png_structp png, png_infop info, Ogre::DataStream* stream)
{
    // setjmp returns non-zero when libpng jumps back after an error; the calls below run only on
    // the first, zero return.
    if (setjmp(png_jmpbuf(png)))
        return false;
    // Refuses images wider or taller than MAX_DIMENSION before their rows are allocated.
    png_set_user_limits(png, PNGCodec::MAX_DIMENSION, PNGCodec::MAX_DIMENSION);
    png_set_read_fn(png, stream, &PNGCodec::Read);
    // decode has already taken SIGNATURE_SIZE bytes from the stream, so libpng must not expect
    // them again.
    png_set_sig_bytes(png, PNGCodec::SIGNATURE_SIZE);
    // Reads the whole image into rows libpng owns; packing gives one sample a byte, expand widens
    // palette and low-depth images, and on little-endian machines 16-bit samples are swapped to
    // native order.
    png_read_png(png, info, READ_TRANSFORMS, nullptr);
    return true;
}

bool describeImage(png_structp png, png_infop info, png_uint_32 width, png_uint_32 height)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    // Invalid dimensions make libpng raise an error here, which returns false through the setjmp
    // above.
    png_set_IHDR(png, info, width, height, ENCODED_BIT_DEPTH, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    return true;
}

// Where libpng's output goes, and the system's error when a write failed.
struct FileSink
{
    FILE* file = nullptr;
    int error = 0;
};

void writeData(png_structp png, png_bytep data, png_size_t length)
{
    auto* sink = static_cast<FileSink*>(png_get_io_ptr(png));
    // A short write is treated as a failure of the whole image.
    if (std::fwrite(data, 1, length, sink->file) != length)
    {
        // errno may be zero after a short fwrite, so EIO is recorded instead, keeping
        // encodeToFile's message non-zero.
        sink->error = errno ? errno : EIO;
        // png_error long-jumps to writeImage's setjmp and does not return.
        png_error(png, "Write error");
    }
}

void flushData(png_structp png)
{
    auto* sink = static_cast<FileSink*>(png_get_io_ptr(png));
    if (std::fflush(sink->file) != 0)
    {
        sink->error = errno ? errno : EIO;
        png_error(png, "Write error");
    }
}

bool writeImage(png_structp png, png_infop info, FileSink* sink, png_bytepp rows)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    // From here libpng calls writeData and flushData with sink as its I/O pointer.
    png_set_write_fn(png, sink, &writeData, &flushData);
    // Each row must already hold width × 3 bytes of RGB, since the identity transform writes them
    // as given.
    png_set_rows(png, info, rows);
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    return true;
}

// Creates the temporary exclusively, locked while it is written so that no clean-up takes it;
// -1 with errno set when no name could be had.
int createTemporary(const Ogre::String& fileName, Ogre::String& temporaryName)
{
    std::random_device random;
    // sizeof counts the terminating null, so indices run from 0 to sizeof − 2: 62 characters, 0 to
    // 61.
    std::uniform_int_distribution<unsigned> pick(0, sizeof(TEMPORARY_CHARACTERS) - 2);
    for (unsigned attempt = 0; attempt < TEMPORARY_ATTEMPTS; ++attempt)
    {
        temporaryName = fileName + ".";
        for (unsigned i = 0; i < TEMPORARY_RANDOM_LENGTH; ++i)
            temporaryName += TEMPORARY_CHARACTERS[pick(random)];
        temporaryName += TEMPORARY_SUFFIX;
        // O_EXCL makes open fail with EEXIST on a taken name, so an existing file is never reused;
        // O_CLOEXEC keeps the handle out of child processes.
        const int handle = ::open(temporaryName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (handle >= 0)
        {
            ::flock(handle, LOCK_EX | LOCK_NB);
            return handle;
        }
        // Only a clash tries another name; any other failure ends the search with open's errno.
        if (errno != EEXIST)
            return -1;
    }
    return -1;
}

// After the rename, so that it outlives a crash; a folder that cannot be synced changes nothing.
void syncFolderOf(const Ogre::String& fileName)
{
    // For "levels/a.png" the folder is "levels", for "/a.png" it is "/", and for a bare "a.png" it
    // is ".".
    const Ogre::String::size_type slash = fileName.rfind('/');
    const Ogre::String folder = slash == Ogre::String::npos ? "."
                                : slash == 0                ? "/"
                                                            : fileName.substr(0, slash);
    // O_DIRECTORY makes the open fail on anything that isn't a folder; then nothing is synced and
    // no error is reported.
    const int handle = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (handle >= 0)
    {
        ::fsync(handle);
        ::close(handle);
    }
}

// OGRE's packed 8-bit colour formats keep their first channel in the highest byte, so on a
// little-endian machine their bytes run backwards: B G R, and A B G R.
bool storedBackwards(Ogre::PixelFormat format)
{
    // Every other format decode picks is copied byte for byte.
    return OGRE_ENDIAN == OGRE_ENDIAN_LITTLE && (format == Ogre::PF_R8G8B8 || format == Ogre::PF_R8G8B8A8);
}

void copyRow(unsigned char* out, const unsigned char* in, size_t length, size_t pixelSize, bool backwards)
{
    if (!backwards)
    {
        std::memcpy(out, in, length);
    }
    else if (pixelSize == 4)
    {
        // Reversing a 4-byte pixel turns PNG's R G B A into the A B G R memory order of
        // PF_R8G8B8A8 on a little-endian machine.
        for (size_t i = 0; i < length; i += 4)
        {
            uint32_t pixel;
            std::memcpy(&pixel, in + i, 4);
            pixel = __builtin_bswap32(pixel);
            std::memcpy(out + i, &pixel, 4);
        }
    }
    else
    {
        // Three-byte pixels swap their first and third bytes, R G B becoming B G R.
        for (size_t i = 0; i < length; i += 3)
        {
            out[i] = in[i + 2];
            out[i + 1] = in[i + 1];
            out[i + 2] = in[i];
        }
    }
}

// A colour component as a byte, truncated; out-of-range and NaN components are clamped first.
png_byte toByte(float component)
{
    // The negated test is also true for NaN, so NaN, zero and negatives all give 0.
    if (!(component > 0.0f))
        return 0;
    if (component >= 1.0f)
        return 255;
    // Truncates rather than rounds: 0.5 gives 127 and 0.999 gives 254.
    return static_cast<png_byte>(component * 255.0f);
}
} // namespace

PNGCodec::PNGCodec() : mType(TYPE) {}

PNGCodec::PNGCodec(const PNGCodec& other) : Ogre::ImageCodec(other), mType(other.mType) {}

PNGCodec& PNGCodec::operator=(const PNGCodec& other)
{
    mType = other.mType;
    return *this;
}

PNGCodec::~PNGCodec() {}

Ogre::String PNGCodec::getType() const
{
    return mType;
}

Ogre::String PNGCodec::magicNumberToFileExt(const char* magicNumber, size_t maxBytes) const
{
    // A null pointer or fewer than MAGIC_SIZE bytes gives the blank string, as does any other
    // first four bytes.
    if (magicNumber && maxBytes >= MAGIC_SIZE && std::memcmp(magicNumber, MAGIC, MAGIC_SIZE) == 0)
        return TYPE;
    return Ogre::BLANKSTRING;
}

void PNGCodec::Read(png_structp png, png_bytep data, png_size_t length)
{
    // The I/O pointer is the stream readImage registered.
    auto* stream = static_cast<Ogre::DataStream*>(png_get_io_ptr(png));
    size_t count = 0;
    try
    {
        count = stream->read(data, length);
    }
    catch (...)
    {
        // An exception must not cross libpng: it learns of the failure below instead.
        count = 0;
    }
    // A short read, including one after a caught exception, becomes a libpng error that jumps back
    // to readImage.
    if (count != length)
        png_error(png, "Read error: the image ends early");
}

Ogre::Codec::DecodeResult PNGCodec::decode(const Ogre::DataStreamPtr& input) const
{
    png_byte signature[SIGNATURE_SIZE];
    // The signature is checked before any libpng structure exists; readImage then tells libpng
    // these bytes are already gone.
    if (input->read(signature, SIGNATURE_SIZE) != SIGNATURE_SIZE ||
        png_sig_cmp(signature, 0, SIGNATURE_SIZE) != 0)
        fail(Ogre::Exception::ERR_INVALIDPARAMS, "Error: Not a PNG image", DECODE_SOURCE, __LINE__);

    ReadStructs structs;
    // No error handlers are given, so libpng's defaults report errors by jumping to the current
    // setjmp.
    structs.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!structs.png)
    {
        // Each failure closes the input before throwing.
        input->close();
        fail(Ogre::Exception::ERR_INVALIDPARAMS, "Error: PNG read struct creation failed", DECODE_SOURCE,
             __LINE__);
    }
    structs.info = png_create_info_struct(structs.png);
    if (!structs.info)
    {
        input->close();
        fail(Ogre::Exception::ERR_INVALIDPARAMS, "Error: PNG info struct creating failed", DECODE_SOURCE,
             __LINE__);
    }
    if (!readImage(structs.png, structs.info, input.get()))
    {
        input->close();
        fail(Ogre::Exception::ERR_INVALIDPARAMS, "Error: PNG load error", DECODE_SOURCE, __LINE__);
    }

    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int bitDepth = 0;
    int colourType = 0;
    png_get_IHDR(structs.png, structs.info, &width, &height, &bitDepth, &colourType, nullptr, nullptr,
                 nullptr);

    auto* imageData = new ImageData();
    CodecDataPtr imageDataPtr(imageData);
    imageData->height = height;
    imageData->width = width;
    imageData->depth = 1;
    imageData->num_mipmaps = 0;
    // Any other colour type gets no flags and so a colour format below.
    if (colourType == PNG_COLOR_TYPE_GRAY)
        imageData->flags = Ogre::PFF_LUMINANCE;
    else if (colourType == PNG_COLOR_TYPE_GRAY_ALPHA)
        imageData->flags = Ogre::PFF_LUMINANCE | Ogre::PFF_HASALPHA;
    else if (colourType == PNG_COLOR_TYPE_RGB_ALPHA)
        imageData->flags = Ogre::PFF_HASALPHA;
    else
        imageData->flags = 0;

    const bool luminance = (imageData->flags & Ogre::PFF_LUMINANCE) != 0;
    const bool alpha = (imageData->flags & Ogre::PFF_HASALPHA) != 0;
    // Depths above 8 here are 16: grey maps to PF_L16, colour to the short formats, and grey with
    // alpha at that depth is refused.
    if (bitDepth < 8)
        imageData->format = Ogre::PF_L8;
    else if (bitDepth == 8 && luminance)
        imageData->format = alpha ? Ogre::PF_BYTE_LA : Ogre::PF_L8;
    else if (bitDepth == 8)
        imageData->format = alpha ? Ogre::PF_R8G8B8A8 : Ogre::PF_R8G8B8;
    else if (luminance && alpha)
    {
        input->close();
        fail(Ogre::Exception::ERR_INVALIDPARAMS, "Error: 32-bit grayscale + alpha not supported",
             DECODE_SOURCE, __LINE__);
    }
    else if (luminance)
        imageData->format = Ogre::PF_L16;
    else
        imageData->format = alpha ? Ogre::PF_SHORT_RGBA : Ogre::PF_SHORT_RGB;

    imageData->size = Ogre::Image::calculateSize(0, 1, width, height, 1, imageData->format);
    // Width 100 in PF_R8G8B8 gives 300 bytes. A row size from libpng that differs means the chosen
    // format doesn't fit libpng's layout, so the copy below could not take rowLength bytes from
    // each row.
    const size_t rowLength = Ogre::PixelUtil::getMemorySize(width, height, 1, imageData->format) / height;
    if (png_get_rowbytes(structs.png, structs.info) != rowLength)
    {
        input->close();
        fail(Ogre::Exception::ERR_INVALIDPARAMS, "Error: PNG load error", DECODE_SOURCE, __LINE__);
    }

    Ogre::MemoryDataStreamPtr output(new Ogre::MemoryDataStream(imageData->size, true, false));
    const size_t pixelSize = Ogre::PixelUtil::getNumElemBytes(imageData->format);
    const bool backwards = storedBackwards(imageData->format);
    // These rows belong to libpng and are freed with structs, so they are copied before returning.
    png_bytepp rows = png_get_rows(structs.png, structs.info);
    unsigned char* out = output->getPtr();
    for (png_uint_32 y = 0; y < height; ++y, out += rowLength)
        copyRow(out, rows[y], rowLength, pixelSize, backwards);
    return DecodeResult(output, imageDataPtr);
}

Ogre::DataStreamPtr PNGCodec::encode(const Ogre::MemoryDataStreamPtr& input, const CodecDataPtr& data) const
{
    // Always throws; writing goes through encodeToFile.
    fail(Ogre::Exception::ERR_NOT_IMPLEMENTED, "PNG encoding not supported", ENCODE_SOURCE, __LINE__);
}

void PNGCodec::encodeToFile(const Ogre::MemoryDataStreamPtr& input, const Ogre::String& fileName,
                            const CodecDataPtr& data) const
{
    const auto* image = static_cast<const ImageData*>(data.get());
    // Rejects a missing input or description and input shorter than the pixels the description
    // claims.
    if (!input || !image ||
        Ogre::PixelUtil::getMemorySize(image->width, image->height, image->depth, image->format) >
            input->size())
        fail(Ogre::Exception::ERR_INVALIDPARAMS, "Error: PNG save error", ENCODE_SOURCE, __LINE__);
    // The box reads pixels in place from input's buffer.
    Ogre::PixelBox box(image->width, image->height, image->depth, image->format, input->getPtr());

    WriteStructs structs;
    structs.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!structs.png)
        fail(Ogre::Exception::ERR_INVALIDPARAMS, "Error: PNG write struct creating failed", ENCODE_SOURCE,
             __LINE__);
    structs.info = png_create_info_struct(structs.png);
    if (!structs.info)
        fail(Ogre::Exception::ERR_INVALIDPARAMS, "Error: PNG info struct creating failed", ENCODE_SOURCE,
             __LINE__);
    if (!describeImage(structs.png, structs.info, box.getWidth(), box.getHeight()))
        fail(Ogre::Exception::ERR_INVALIDPARAMS, "Error: PNG save error", ENCODE_SOURCE, __LINE__);

    const size_t rowLength = size_t(box.getWidth()) * ENCODED_CHANNELS;
    std::vector<png_byte> pixels(rowLength * box.getHeight());
    std::vector<png_bytep> rows(box.getHeight());
    for (size_t y = 0; y < box.getHeight(); ++y)
    {
        rows[y] = pixels.data() + y * rowLength;
        for (size_t x = 0; x < box.getWidth(); ++x)
        {
            // getColourAt converts the box's format to floats, so every input format ends as 8-bit
            // RGB and its alpha is discarded.
            const Ogre::ColourValue colour = box.getColourAt(x, y, 0);
            rows[y][x * ENCODED_CHANNELS] = toByte(colour.r);
            rows[y][x * ENCODED_CHANNELS + 1] = toByte(colour.g);
            rows[y][x * ENCODED_CHANNELS + 2] = toByte(colour.b);
        }
    }

    // The old file stays untouched until the new one is complete on disk.
    Ogre::String temporaryName;
    const int handle = createTemporary(fileName, temporaryName);
    // fdopen gives the FILE ownership of handle; when it fails, the temporary is removed and the
    // handle closed by hand.
    FILE* file = handle >= 0 ? ::fdopen(handle, "wb") : nullptr;
    if (!file)
    {
        // Saved first, since unlink and close may change errno.
        const int error = errno;
        if (handle >= 0)
        {
            ::unlink(temporaryName.c_str());
            ::close(handle);
        }
        fail(Ogre::Exception::ERR_INVALIDPARAMS,
             "Error: Could not open PNG file '" + fileName + "' for writing: " + std::strerror(error),
             ENCODE_SOURCE, __LINE__);
    }
    FileSink sink;
    sink.file = file;
    // false with sink.error zero means libpng itself failed, which gives the plain message.
    bool saved = writeImage(structs.png, structs.info, &sink, rows.data());
    int error = sink.error;
    // fflush hands the stdio buffer to the kernel and fsync puts the data on disk, both before the
    // rename shows the file under its real name.
    if (saved && (std::fflush(file) != 0 || ::fsync(::fileno(file)) != 0))
    {
        saved = false;
        error = errno;
    }
    // Renamed while still open and locked.
    if (saved && std::rename(temporaryName.c_str(), fileName.c_str()) != 0)
    {
        saved = false;
        error = errno;
    }
    // On any failure the temporary is removed while still locked, then closed, and the target
    // keeps its old content.
    if (!saved)
    {
        std::remove(temporaryName.c_str());
        std::fclose(file);
        fail(Ogre::Exception::ERR_INVALIDPARAMS,
             error ? Ogre::String("Error: PNG save error: ") + std::strerror(error) : "Error: PNG save error",
             ENCODE_SOURCE, __LINE__);
    }
    // Synced before the close, so the lock is held until the rename is on disk.
    syncFolderOf(fileName);
    std::fclose(file);
}
} // namespace PNG
