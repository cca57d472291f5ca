/*
 * Runs a game on OGRE and GLFW. The constructor finds the user data directory, opens the log,
 * starts GLFW and makes OGRE's Root. run checks the data folder, makes the window and render
 * window through initialize, picks the mipmap workaround, loads resources and drives the frame
 * loop, where OGRE calls frameStarted and so advanceFrameClock each frame. A close request comes
 * in through a GLFW callback that sets a file-wide flag, which the frame clock reads and clears.
 * shutdown runs at the end of run and again in the destructor; it nulls each pointer it frees, so
 * the second call only shuts the Root down again.
 */
#include "engine/core/ogreapplication.h"

#include "toolkit/file.h"
#include "toolkit/log.h"
#include "toolkit/thread.h"

#include <OgreException.h>
#include <OgreOverlaySystem.h>
#include <OgreRenderSystem.h>
#include <OgreRenderSystemCapabilities.h>
#include <OgreRenderWindow.h>
#include <OgreResourceGroupManager.h>
#include <OgreRoot.h>
#include <OgreSceneManager.h>
#include <OgreTextureManager.h>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// GLFW's native access header pulls in XRandR's headers for one declaration:
// the X11 window id.
extern "C" unsigned long glfwGetX11Window(GLFWwindow* window);

namespace brix
{
namespace
{
// Set by GLFW's close callback during event polling; read by the frame clock.
bool windowClosed = false;

void onGlfwError(int code, const char* description)
{
    // A null description is printed as empty, since passing null for %s is undefined.
    Log::error("GLFW error %d: %s", code, description ? description : "");
}

void onWindowClose(GLFWwindow*)
{
    // Only records the request; advanceFrameClock decides whether it ends the loop.
    windowClosed = true;
}

bool isFile(const std::string& path)
{
    struct stat info;
    // stat follows links, so a link to a regular file counts as a file.
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The folder this library was loaded from, where the system's own plug-ins
// live.
std::string libraryDirectory()
{
    Dl_info info;
    // dladdr on a function defined here names the shared object holding it; on failure the empty
    // result is skipped by resolvePluginPath.
    if (dladdr(reinterpret_cast<void*>(&onWindowClose), &info) == 0 || !info.dli_fname)
        return std::string();
    std::string path = info.dli_fname;
    size_t slash = path.rfind('/');
    // A bare file name with no slash lives in the working folder.
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// The plug-in's file name without folder and suffix.
std::string pluginName(const std::string& path)
{
    // "lib/RenderSystem_GL.dll" becomes "RenderSystem_GL.dll" here and "RenderSystem_GL" after the
    // loop.
    std::string name = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
    for (const char* suffix : {".dll", ".so"})
    {
        size_t length = std::char_traits<char>::length(suffix);
        // The size must exceed the suffix, so a name that is only ".so" is kept whole.
        if (name.size() > length && name.compare(name.size() - length, length, suffix) == 0)
            name.erase(name.size() - length);
    }
    return name;
}

// Plug-ins are named the Windows way ("lib/RenderSystem_GL.dll"): OGRE's own come from its
// plug-in folder, the system's own from the folder of this library, with this platform's suffix.
// There is no Direct3D here: its render system is replaced by GL.
std::string resolvePluginPath(const std::string& path)
{
    std::string name = pluginName(path);
    // rfind from position 0 is a prefix test: any Direct3D version maps to GL.
    if (name.rfind("RenderSystem_Direct3D", 0) == 0)
    {
        Log::info("Direct3D is not available on this platform, using OpenGL instead");
        name = "RenderSystem_GL";
    }
    // OGRE's plug-in folder is tried before this library's folder; the first existing file wins.
    for (const std::string& folder : {std::string(BRIX_OGRE_PLUGIN_DIR), libraryDirectory()})
    {
        std::string candidate = folder + "/" + name + ".so";
        // An empty folder is skipped; otherwise the candidate would be "/name.so" at the root.
        if (!folder.empty() && isFile(candidate))
            return candidate;
    }
    // Found in neither folder: OGRE gets the path as asked, so its error names it.
    return path;
}

// Why the user data directory could not be made, for the player: a link on the way that leads
// nowhere says where it points, since "File exists" would name a folder that is not there.
std::string userDirectoryFailure(const std::string& path, int error)
{
    const std::string prefix = "Could not create the user data directory '" + path + "': ";
    // Walks up by cutting at the last slash: "/home/a/.game", then "/home/a", then "/home", then
    // "" ends the walk.
    for (std::string at = path; !at.empty(); at = at.substr(0, at.rfind('/')))
    {
        char target[4096];
        // Fails for anything that is not a link; one byte is kept for the terminator.
        const ssize_t length = readlink(at.c_str(), target, sizeof target - 1);
        struct stat status;
        // Not a link, or a link that does lead to a folder: nothing to report at this level.
        if (length < 0 || (stat(at.c_str(), &status) == 0 && S_ISDIR(status.st_mode)))
        {
            // A relative part with no slash is its own parent under the loop step, so the walk
            // would never end.
            if (at.find('/') == std::string::npos)
                break;
            continue;
        }
        target[length] = '\0';
        // stat follows the link, so errno here says why its target cannot be reached; 0 means it
        // exists but, as tested above, is not a folder.
        const int pointed = stat(at.c_str(), &status) == 0 ? 0 : errno;
        const std::string link =
            prefix + (at == path ? "it" : "'" + at + "'") + " is a link to '" + target + "', ";
        if (pointed == 0)
            return link + "which is not a folder";
        if (pointed == ENOENT)
            return link + "which does not exist";
        return link + "which cannot be used: " + std::strerror(pointed);
    }
    // No broken link on the way: the plain reason the directory could not be made.
    return prefix + std::strerror(error);
}

// Plug-ins the game asks for that this platform's OGRE does not have: the game runs without them.
bool isUnavailableHere(const std::string& path)
{
    // Only the Cg program manager is treated as missing on this platform.
    return pluginName(path) == "Plugin_CgProgramManager";
}
} // namespace

OgreApplication::OgreApplication(const std::string& title, float tickMs, float minFrameMs, float maxFrameMs,
                                 const std::string& userDirName)
    : mTitle(title), mTickLength(static_cast<unsigned int>(tickMs)),
      mMinFrameTime(static_cast<unsigned int>(minFrameMs)),
      mMaxFrameTime(static_cast<unsigned int>(maxFrameMs)), mRoot(nullptr), mWindow(nullptr),
      mRenderWindow(nullptr), mOverlaySystem(nullptr), mLastUpdateTime(0), mLastTickTime(0), mWorkarounds(0)
{
    // With an empty name no directory is asked for, and mUserDataDirectory stays empty.
    if (!userDirName.empty())
    {
        mUserDataDirectory = File::getUserDataDirectory(userDirName, true);
        if (mUserDataDirectory.empty())
        {
            // errno is saved before the second lookup can change it.
            const int error = errno;
            // Asked again without creating it, only to name it.
            const std::string wanted = File::getUserDataDirectory(userDirName, false);
            // OGRE_EXCEPT with ERR_INVALIDPARAMS throws Ogre::InvalidParametersException.
            OGRE_EXCEPT(Ogre::Exception::ERR_INVALIDPARAMS,
                        wanted.empty() ? std::string("Could not find a user data directory (no home folder)")
                                       : userDirectoryFailure(wanted, error),
                        "OgreApplication::OgreApplication");
        }
    }
    // Without its log the game still runs; the one place left to say so is standard error.
    const std::string logPath = File::filePath(mUserDataDirectory, LOG_FILE);
    if (!Log::open(logPath.c_str(), false))
        std::fprintf(stderr, "Unable to open the log file '%s': %s\n", logPath.c_str(), std::strerror(errno));

    // A default log with debugger output off and file output suppressed: OGRE writes no file of
    // its own, and its messages reach mLogListener.
    Ogre::Log* ogreLog = mLogManager.createLog("ogre.log", true, false, true);
    ogreLog->addListener(&mLogListener);

    // Set before glfwInit so errors during initialisation are reported.
    glfwSetErrorCallback(onGlfwError);
    glfwInit();

    // Empty file names: Root reads no plug-in or config file, so plug-ins come only through
    // explicit loads such as loadOgrePlugin.
    mRoot = new Ogre::Root("", "", "");
}

OgreApplication::~OgreApplication()
{
    // Must precede deleting the Root, since shutdown destroys the render window through it.
    shutdown();
    delete mRoot;
    mRoot = nullptr;
    glfwTerminate();
    Log::close();
    // Detached before the members go; mLogListener is declared after mLogManager and so is
    // destroyed first.
    if (Ogre::Log* ogreLog = mLogManager.getDefaultLog())
        ogreLog->removeListener(&mLogListener);
}

void OgreApplication::run(int argc, const char** argv, unsigned int width, unsigned int height,
                          bool fullScreen, unsigned int fsaa)
{
    // Without it every resource would be reported missing one by one, the first of them far from
    // the cause.
    if (!File::directoryExists(DATA_FOLDER))
    {
        // With a null buffer getcwd allocates the string, which is freed once copied.
        char* workingFolder = getcwd(nullptr, 0);
        const std::string place = workingFolder ? workingFolder : "the working folder";
        std::free(workingFolder);
        OGRE_EXCEPT(Ogre::Exception::ERR_FILE_NOT_FOUND,
                    std::string("Data folder '") + DATA_FOLDER + "' not found in '" + place + "'",
                    "OgreApplication::run");
    }
    // The window and render system must exist before their capabilities are read below.
    initialize(width, height, fullScreen, fsaa);

    // --disable-mipmaps wins; --enable-mipmaps only skips the Intel check.
    if (getCommandLineOption(argc, argv, "--disable-mipmaps", nullptr))
        mWorkarounds |= WORKAROUND_DISABLE_MIPMAPS;
    else if (!getCommandLineOption(argc, argv, "--enable-mipmaps", nullptr))
    {
        const Ogre::RenderSystemCapabilities* capabilities = mRoot->getRenderSystem()->getCapabilities();
        // Only Intel GPUs on the GL render system get the workaround.
        if (capabilities && capabilities->getVendor() == Ogre::GPU_INTEL &&
            capabilities->getRenderSystemName() == "OpenGL Rendering Subsystem")
        {
            Log::info("Intel GPU detected, disabling mipmap generation (workaround "
                      "for missing textures -issue)");
            mWorkarounds |= WORKAROUND_DISABLE_MIPMAPS;
        }
    }
    // Set before any resource is loaded, so every texture is made without mipmaps.
    if (mWorkarounds & WORKAROUND_DISABLE_MIPMAPS)
        Ogre::TextureManager::getSingleton().setDefaultNumMipmaps(0);

    Ogre::ResourceGroupManager& resources = Ogre::ResourceGroupManager::getSingleton();
    // The data folder is searched recursively.
    resources.addResourceLocation(DATA_FOLDER, "FileSystem", "default", true, true);

    // Runs before the groups are initialised, so the game can still add locations.
    preload();

    resources.initialiseAllResourceGroups();
    resources.loadResourceGroup("default", true, true);

    setup(argc, argv);

    // Taken just before the listener is added, so the first frame's elapsed time excludes loading.
    mLastUpdateTime = static_cast<unsigned int>(mTimer.getMilliseconds());
    mRoot->addFrameListener(this);

    // Polling before each frame lets the close callback set its flag before frameStarted reads it.
    glfwPollEvents();
    bool running = mRoot->renderOneFrame();
    while (running)
    {
        glfwPollEvents();
        running = mRoot->renderOneFrame();
    }
    // Removed first so no frame runs during cleanup.
    mRoot->removeFrameListener(this);

    cleanup();
    shutdown();
}

float OgreApplication::getWindowAspectRatio() const
{
    // Start at 1 so a missing window gives a ratio of 1.
    int width = 1;
    int height = 1;
    if (mWindow)
        glfwGetWindowSize(mWindow, &width, &height);
    // A minimized window can report a zero size.
    if (width <= 0 || height <= 0)
        return 1.0f;
    return static_cast<float>(width) / static_cast<float>(height);
}

std::vector<std::string> OgreApplication::getWorkaroundNames() const
{
    std::vector<std::string> names;
    if (mWorkarounds & WORKAROUND_FAILSAFE_VIDEO_MODE)
        names.push_back("fail-safe video mode");
    if (mWorkarounds & WORKAROUND_DISABLE_MIPMAPS)
        names.push_back("disable mipmaps");
    return names;
}

Ogre::SceneManager* OgreApplication::createSceneManager(const std::string& typeName)
{
    Ogre::SceneManager* sceneManager = mRoot->createSceneManager(typeName, Ogre::BLANKSTRING);
    // The overlay system draws as a render queue listener; it exists only after initialize.
    if (mOverlaySystem)
        sceneManager->addRenderQueueListener(mOverlaySystem);
    return sceneManager;
}

bool OgreApplication::getCommandLineOption(int argc, const char** argv, const std::string& name,
                                           std::string* value) const
{
    // Starts at 1 to skip the program name.
    for (int i = 1; i < argc; ++i)
    {
        if (!argv[i] || name != argv[i])
            continue;
        if (!value)
            return true;
        // {"game", "--port"} with a value pointer gives false and leaves *value untouched.
        if (i + 1 >= argc || !argv[i + 1])
            return false;
        *value = argv[i + 1];
        return true;
    }
    return false;
}

bool OgreApplication::loadOgrePlugin(const std::string& path, bool required)
{
    try
    {
        mRoot->loadPlugin(resolvePluginPath(path));
    }
    catch (const Ogre::Exception& e)
    {
        // Thrown on as a new Ogre::Exception with the plug-in's description and source: the
        // plug-in's own exception, and a copy of it, point into the plug-in's code for its type
        // and file names, and that code is unloaded with the Root, often before the caller
        // catches it.
        if (required && !isUnavailableHere(path))
            throw Ogre::Exception(Ogre::Exception::ERR_INTERNAL_ERROR, e.getDescription(), e.getSource(),
                                  "Exception", "", 0);
        // Reached for an optional plug-in or one this platform lacks; the error is logged, not
        // thrown.
        Log::info("Unable to load plug-in: " + path + ": " + e.getDescription());
        return false;
    }
    return true;
}

bool OgreApplication::frameStarted(const Ogre::FrameEvent&)
{
    // The timer is truncated to whole milliseconds; the unsigned subtractions below stay right
    // across wrap-around.
    return advanceFrameClock(static_cast<unsigned int>(mTimer.getMilliseconds()));
}

bool OgreApplication::advanceFrameClock(unsigned int now)
{
    unsigned int elapsed = now - mLastUpdateTime;
    bool result = true;
    // Too early: sleeps the rest, updates nothing and keeps mLastUpdateTime, so the next frame
    // measures from the same point.
    if (elapsed < mMinFrameTime)
        Thread::sleep(mMinFrameTime - elapsed);
    else
    {
        unsigned int ticks = 0;
        float sinceTick = 0.0f;
        if (mTickLength != 0)
        {
            // Tick 20 ms, 70 ms since the last tick: 3 ticks, mLastTickTime moves 60 and sinceTick
            // is 0.010. At 150 ms, 7 ticks exceed 4: 4 are run, the clock jumps to now and
            // sinceTick is 0.
            ticks = (now - mLastTickTime) / mTickLength;
            if (ticks > MAX_TICKS_PER_FRAME)
            {
                ticks = MAX_TICKS_PER_FRAME;
                mLastTickTime = now;
            }
            else
                mLastTickTime += ticks * mTickLength;
            sinceTick = static_cast<float>(now - mLastTickTime) / 1000.0f;
        }
        // Clamped after the ticks are counted, so it limits only the seconds passed to update.
        if (elapsed > mMaxFrameTime)
            elapsed = mMaxFrameTime;
        result = update(ticks, static_cast<float>(elapsed) / 1000.0f, sinceTick);
        mLastUpdateTime = now;
    }
    // Checked on sleeping frames too, so a close is not delayed by the frame limit.
    if (windowClosed)
    {
        if (acceptCloseRequest())
            return false;
        // A refused request clears both the flag and GLFW's should-close state, so a later request
        // is seen anew.
        windowClosed = false;
        if (mWindow)
            glfwSetWindowShouldClose(mWindow, GLFW_FALSE);
    }
    // The render window can also be closed on OGRE's side.
    if (mRenderWindow && mRenderWindow->isClosed())
        return false;
    return result;
}

void OgreApplication::initialize(unsigned int width, unsigned int height, bool fullScreen, unsigned int fsaa)
{
    // Cleared so a repeated call does not keep an earlier fallback.
    mWorkarounds &= ~WORKAROUND_FAILSAFE_VIDEO_MODE;

    GLFWmonitor* monitor = nullptr;
    if (fullScreen)
    {
        // Without a monitor the window is made windowed at the fail-safe size.
        monitor = glfwGetPrimaryMonitor();
        if (!monitor)
        {
            Log::info("Primary monitor not available, reverting to fail-safe video mode");
            mWorkarounds |= WORKAROUND_FAILSAFE_VIDEO_MODE;
            width = FAILSAFE_WIDTH;
            height = FAILSAFE_HEIGHT;
        }
        else if (const char* name = glfwGetMonitorName(monitor))
            Log::info("Using primary monitor '%s'", name);
    }

    // OGRE makes the GL context itself on the window GLFW hands over.
    glfwWindowHint(GLFW_CLIENT_API, GLFW_NO_API);
    // A non-null monitor makes the window full-screen at that size.
    mWindow =
        glfwCreateWindow(static_cast<int>(width), static_cast<int>(height), mTitle.c_str(), monitor, nullptr);
    if (!mWindow)
    {
        Log::info("Main window creation failed, reverting to fail-safe video mode");
        mWorkarounds |= WORKAROUND_FAILSAFE_VIDEO_MODE;
        width = FAILSAFE_WIDTH;
        height = FAILSAFE_HEIGHT;
        // The retry is always windowed.
        mWindow = glfwCreateWindow(FAILSAFE_WIDTH, FAILSAFE_HEIGHT, mTitle.c_str(), nullptr, nullptr);
        if (!mWindow)
        {
            Log::error("Main window creation failed");
            OGRE_EXCEPT(Ogre::Exception::ERR_INTERNAL_ERROR, "Main window creation failed",
                        "OgreApplication::initialize");
        }
    }
    glfwSetWindowCloseCallback(mWindow, onWindowClose);
    // Reset so a request from an earlier window does not carry over.
    windowClosed = false;

    updateVideoModes();

    const Ogre::RenderSystemList& renderers = mRoot->getAvailableRenderers();
    if (renderers.empty())
    {
        Log::error("No renderers available");
        OGRE_EXCEPT(Ogre::Exception::ERR_INTERNAL_ERROR, "No renderers available",
                    "OgreApplication::initialize");
    }
    // The first render system loaded before run is used.
    mRoot->setRenderSystem(renderers.front());
    // False: OGRE makes no window of its own.
    mRoot->initialise(false, "OGRE Render Window", Ogre::BLANKSTRING);

    Ogre::NameValuePairList parameters;
    // OGRE renders into GLFW's X11 window instead.
    parameters["externalWindowHandle"] =
        std::to_string(static_cast<unsigned long>(glfwGetX11Window(mWindow)));
    parameters["FSAA"] = std::to_string(fsaa);
    parameters["vsync"] = "true";
    // Not full-screen for OGRE: GLFW already made the window full-screen when asked.
    mRenderWindow = mRoot->createRenderWindow(mTitle, width, height, false, &parameters);

    // Made after the Root is initialised; createSceneManager attaches it.
    mOverlaySystem = new Ogre::OverlaySystem();
}

void OgreApplication::updateVideoModes()
{
    // Modes are kept once per size, whatever their refresh rate: 1920x1080 at 60 and 144 Hz lists
    // once.
    mVideoModes.clear();
    if (GLFWmonitor* monitor = glfwGetPrimaryMonitor())
    {
        int count = 0;
        const GLFWvidmode* modes = glfwGetVideoModes(monitor, &count);
        for (int i = 0; modes && i < count; ++i)
        {
            bool listed = false;
            for (const VideoMode& mode : mVideoModes)
                listed = listed || (mode.width == modes[i].width && mode.height == modes[i].height);
            if (listed)
                continue;
            mVideoModes.push_back({modes[i].width, modes[i].height});
            Log::debug("Available video mode: %dx%d", modes[i].width, modes[i].height);
        }
    }
    // Never empty: the fail-safe size is offered when the monitor lists nothing.
    if (mVideoModes.empty())
        mVideoModes.push_back({FAILSAFE_WIDTH, FAILSAFE_HEIGHT});
}

void OgreApplication::shutdown()
{
    // The render window goes first through the Root, and the GLFW window it draws into goes last.
    if (mRenderWindow)
    {
        mRoot->destroyRenderTarget(mRenderWindow);
        mRenderWindow = nullptr;
    }
    if (mOverlaySystem)
    {
        delete mOverlaySystem;
        mOverlaySystem = nullptr;
    }
    if (mRoot)
        mRoot->shutdown();
    if (mWindow)
    {
        glfwDestroyWindow(mWindow);
        mWindow = nullptr;
    }
}
} // namespace brix
