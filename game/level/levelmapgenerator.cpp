/*
 * Runs a level-map bake on a worker thread. start, on the main thread, checks that the level has a
 * finite box and a level body template, copies the box, calls the subclass's prepare and launches
 * the thread. The thread's execute samples a grid of texel centres, post-processes the texels and
 * saves the image. State and failure text are shared between the threads under one mutex: the
 * worker checks for an abort after each row and sets the final state itself, while finish, polled
 * on the main thread, calls onFinished only after a finished run. prepareWorld, fillUnsetTexels
 * and blur are helpers for subclasses.
 */
#include "game/level/levelmapgenerator.h"

#include "engine/core/body.h"
#include "engine/core/simulator.h"
#include "game/level/level.h"
#include "game/level/levelmapsource.h"
#include "game/level/levelpoint.h"
#include "toolkit/log.h"

#include <OgreException.h>
#include <OgreImage.h>

#include <vector>

namespace game
{
namespace
{
// The clone is stepped once so that the ray tests find the static bodies.
const float WORLD_SETTLE_TIME = 0.05f;

// Creates a static body of the template in the world, placed and at rest.
void addStaticBody(brix::Simulator& world, const std::string& name, const Ogre::Vector3& position,
                   const Ogre::Quaternion& orientation)
{
    brix::Body* body = world.createBody(name);
    body->deploy(position, orientation, Ogre::Vector3::ZERO, Ogre::Vector3::ZERO);
    body->setStatic(true, true);
}
} // namespace

LevelMapGenerator::LevelMapGenerator(Level* level, const std::string& file, uint32_t width, uint32_t height)
    : mLevel(level), mFile(file), mWidth(width), mHeight(height)
{
}

LevelMapGenerator::~LevelMapGenerator()
{
    // Flags a running worker as aborting and joins it, so execute never calls a subclass's sample
    // once destruction has begun; an idle or finished generator is only joined.
    abort();
}

uint32_t LevelMapGenerator::getState() const
{
    // Locked because the worker writes the state while the main thread reads it.
    mMutex.lock();
    const uint32_t state = mState;
    mMutex.unlock();
    return state;
}

void LevelMapGenerator::setState(uint32_t state)
{
    mMutex.lock();
    mState = state;
    mMutex.unlock();
}

std::string LevelMapGenerator::getFailure() const
{
    mMutex.lock();
    const std::string failure = mFailure;
    mMutex.unlock();
    return failure;
}

void LevelMapGenerator::setFailure(const std::string& failure)
{
    mMutex.lock();
    mFailure = failure;
    mMutex.unlock();
}

bool LevelMapGenerator::start()
{
    // Only an idle or finished generator restarts; a running or aborting one returns false and
    // leaves the failure text untouched.
    const uint32_t state = getState();
    if (state != STATE_IDLE && state != STATE_FINISHED)
        return false;
    // The worker must not sample a level that has no box or body yet.
    const Ogre::AxisAlignedBox& box = mLevel->getBoundingBox();
    if (!box.isFinite() || !mLevel->getSimulator()->hasTemplate(Level::LEVEL_BODY))
    {
        brix::Log::error("Level map '%s' needs the level's scene", mFile.c_str());
        setFailure("the level has no scene to sample");
        return false;
    }
    // A finished worker may still be on its way out; nothing else runs, so no lock is held.
    mThread.wait();
    // The worker reads this copy, never the level's box.
    mBox = box;
    // prepare runs before the state turns running and before the thread exists, so the worker sees
    // everything it gathered.
    prepare();
    // Clears the previous run's failure so that a running generator reports none.
    setFailure(std::string());
    setState(STATE_RUNNING);
    if (!mThread.start(this))
    {
        brix::Log::error("Level map '%s' thread could not be started", mFile.c_str());
        setFailure("no thread could be started for it");
        // Back to idle, so a later start is allowed again.
        setState(STATE_IDLE);
        return false;
    }
    return true;
}

void LevelMapGenerator::abort()
{
    mMutex.lock();
    // Only a running worker is flagged; idle, aborting and finished states are left as they are.
    if (mState == STATE_RUNNING)
        mState = STATE_ABORTING;
    mMutex.unlock();
    // Joined without the lock: the worker takes it once per row.
    mThread.wait();
}

void LevelMapGenerator::finish()
{
    if (getState() == STATE_FINISHED)
        onFinished();
}

void LevelMapGenerator::execute()
{
    brix::Log::debug("Generating level map '%s'..", mFile.c_str());
    // One colour per texel, row-major: 256 x 128 makes 32768 entries.
    std::vector<Ogre::ColourValue> texels(size_t(mWidth) * mHeight);
    const Ogre::Vector3 minimum = mBox.getMinimum();
    const Ogre::Vector3 size = mBox.getSize();
    bool aborted = false;
    for (uint32_t row = 0; row < mHeight && !aborted; ++row)
    {
        // Samples at texel centres: with minimum.y 0, size.y 100 and 4 rows, row 0 samples y 12.5
        // and row 3 samples y 87.5.
        const float y = minimum.y + (row + 0.5f) * size.y / mHeight;
        // Rows are stored flipped: sample row 0 (smallest y) lands in the last image row, so the
        // image's top row holds the largest y.
        Ogre::ColourValue* line = &texels[size_t(mHeight - 1 - row) * mWidth];
        for (uint32_t column = 0; column < mWidth; ++column)
            line[column] = sample(minimum.x + (column + 0.5f) * size.x / mWidth, y);
        // The abort flag is read after each complete row, under the lock; the worker turns it back
        // to idle itself.
        mMutex.lock();
        if (mState == STATE_ABORTING)
        {
            mState = STATE_IDLE;
            aborted = true;
        }
        mMutex.unlock();
    }
    std::string failure;
    if (!aborted)
    {
        // An aborted run skips post-processing and writing, so it leaves the old file in place.
        postProcess(texels.data(), mWidth, mHeight);
        writeImage(texels.data(), failure);
    }
    // Releases the texel memory before the final state is published.
    texels = std::vector<Ogre::ColourValue>();

    mMutex.lock();
    // An abort asked for after the last row still counts as one.
    aborted = mState != STATE_RUNNING;
    // Idle after any abort, finished otherwise, even when writing failed; the failure is set in
    // the same locked section, so a poller never sees finished with an out-of-date text.
    mState = aborted ? STATE_IDLE : STATE_FINISHED;
    mFailure = failure;
    mMutex.unlock();
    brix::Log::debug(aborted ? "Level map '%s' generating aborted" : "Level map '%s' ready", mFile.c_str());
}

bool LevelMapGenerator::writeImage(const Ogre::ColourValue* texels, std::string& failure) const
{
    // Red in the most significant byte of each native word, which is what R8G8B8A8 means.
    std::vector<Ogre::RGBA> words(size_t(mWidth) * mHeight);
    for (size_t index = 0; index < words.size(); ++index)
        words[index] = texels[index].getAsRGBA();
    try
    {
        Ogre::Image image;
        // The image points into words, which outlives it within this function.
        image.loadDynamicImage(reinterpret_cast<Ogre::uchar*>(words.data()), mWidth, mHeight, 1,
                               Ogre::PF_R8G8B8A8);
        // The codec follows the file's extension; it writes beside the file and renames it over.
        image.save(mFile);
        return true;
    }
    catch (const Ogre::Exception& exception)
    {
        // The exception's text becomes the run's failure, reported through getFailure.
        failure = exception.getDescription();
        brix::Log::error("Level image map saving failed: %s", failure.c_str());
    }
    return false;
}

void LevelMapGenerator::prepareWorld(const LevelMapSource* entities)
{
    brix::Simulator* simulator = mLevel->getSimulator();
    // The clone is owned by mWorld and replaces any clone left from an earlier run.
    mWorld.reset(simulator->clone());
    // The level body sits at the origin, unrotated.
    addStaticBody(*mWorld, Level::LEVEL_BODY, Ogre::Vector3::ZERO, Ogre::Quaternion::IDENTITY);
    for (const LevelPoint& point : mLevel->getPoints())
    {
        std::string bodyTemplate;
        // Only entity points for which the source names a door body template get a body; a null
        // source leaves only the level body.
        if (point.type != LevelPoint::TYPE_ENTITY || !entities ||
            !entities->getDoorBodyTemplate(point.name, bodyTemplate))
            continue;
        // Doors count as closed; one whose body cannot be built lets the light through.
        try
        {
            // An unknown template raises an Ogre exception, so it is logged and skipped just like
            // a failure while building the body.
            if (!simulator->hasTemplate(bodyTemplate))
                OGRE_EXCEPT(Ogre::Exception::ERR_ITEM_NOT_FOUND,
                            "unknown body template '" + bodyTemplate + "'",
                            "LevelMapGenerator::prepareWorld");
            addStaticBody(*mWorld, bodyTemplate, point.getPosition(), point.orientation);
        }
        catch (const Ogre::Exception& exception)
        {
            brix::Log::error("Door '%s' left out of level map '%s': %s", point.name.c_str(), mFile.c_str(),
                             exception.getDescription().c_str());
        }
    }
    mWorld->update(WORLD_SETTLE_TIME, true);
}

void LevelMapGenerator::fillUnsetTexels(Ogre::ColourValue* texels, uint32_t width, uint32_t height,
                                        const Ogre::ColourValue& marker)
{
    // Reads from a copy, so texels filled in this pass do not feed their neighbours in the same
    // pass.
    const std::vector<Ogre::ColourValue> before(texels, texels + size_t(width) * height);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
        {
            if (before[size_t(y) * width + x] != marker)
                continue;
            Ogre::ColourValue sum(0.0f, 0.0f, 0.0f, 0.0f);
            int count = 0;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                {
                    const int nx = int(x) + dx;
                    const int ny = int(y) + dy;
                    // Skips the texel itself and neighbours outside the grid.
                    if ((dx == 0 && dy == 0) || nx < 0 || ny < 0 || nx >= int(width) || ny >= int(height))
                        continue;
                    const Ogre::ColourValue& neighbour = before[size_t(ny) * width + nx];
                    if (neighbour == marker)
                        continue;
                    sum += neighbour;
                    ++count;
                }
            // With one neighbour the sum is already that neighbour's colour, and with none it
            // stays black; red and blue neighbours give (0.5, 0, 0.5).
            if (count >= 2)
                sum /= float(count);
            // The averaged alpha is discarded, so every filled texel is opaque.
            sum.a = 1.0f;
            texels[size_t(y) * width + x] = sum;
        }
}

void LevelMapGenerator::blur(Ogre::ColourValue* texels, uint32_t width, uint32_t height, const float* weights,
                             int radius, bool horizontal)
{
    // Reads from a copy, so each pass uses only the previous pass's values.
    const std::vector<Ogre::ColourValue> before(texels, texels + size_t(width) * height);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
        {
            Ogre::ColourValue sum(0.0f, 0.0f, 0.0f, 0.0f);
            // Tap k uses weights[k + radius]: with radius 1, weights[0], [1] and [2] apply to
            // offsets -1, 0 and +1.
            for (int k = -radius; k <= radius; ++k)
            {
                const int nx = horizontal ? int(x) + k : int(x);
                const int ny = horizontal ? int(y) : int(y) + k;
                // Near an edge the missing taps are dropped, so the weights used there sum to less
                // than the whole kernel.
                if (nx < 0 || ny < 0 || nx >= int(width) || ny >= int(height))
                    continue;
                sum += before[size_t(ny) * width + nx] * weights[k + radius];
            }
            sum.a = 1.0f;
            texels[size_t(y) * width + x] = sum;
        }
}
} // namespace game
