#include "toolkit/desktop.h"
#include "toolkit/thread.h"
#include "toolkit/webbrowserlaunch.h"

#include "support/logcapture.h"
#include "support/tempdir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <sys/stat.h>

using brix::WebBrowserLaunch;
using testing::ElementsAre;

namespace
{
// Puts a stand-in xdg-open first on PATH that appends its arguments, one per line and a
// blank line after each call, to a file.
class WebBrowserTest : public testing::Test
{
protected:
    void SetUp() override
    {
        const char* path = std::getenv("PATH");
        mSavedPath = path ? path : "";
        addStandIn("xdg-open");
        setenv("PATH", (mDir.path() + ":" + mSavedPath).c_str(), 1);
    }
    void TearDown() override { setenv("PATH", mSavedPath.c_str(), 1); }

    void addStandIn(const std::string& name)
    {
        std::string script = mDir.file(name);
        test::writeFile(script, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> '" + mCalls +
                                    "'\necho >> '" + mCalls + "'\n");
        chmod(script.c_str(), 0755);
    }

    // The stand-ins' record once it holds `count` finished calls, or what it has after 5 s.
    std::string waitForCall(std::size_t count = 1)
    {
        for (int i = 0; i < 500; ++i)
        {
            std::string calls = test::readFile(mCalls);
            std::size_t finished = 0;
            for (std::size_t at = calls.find("\n\n"); at != std::string::npos;
                 at = calls.find("\n\n", at + 2))
                ++finished;
            if (finished >= count && calls.compare(calls.size() - 2, 2, "\n\n") == 0)
                return calls;
            brix::Thread::sleep(10);
        }
        return test::readFile(mCalls);
    }

    // The launch's state once it is no longer pending, or after 5 s.
    static WebBrowserLaunch::State settle(WebBrowserLaunch& launch)
    {
        for (int i = 0; i < 500 && launch.update() == WebBrowserLaunch::PENDING; ++i)
            brix::Thread::sleep(10);
        return launch.update();
    }

    test::TempDir mDir;
    std::string mCalls = mDir.file("calls");
    std::string mSavedPath;
    test::LogCapture mLog;
};
} // namespace

namespace
{
// The desktop's dialog tools are stand-ins that record their arguments, on a display that is
// set only while a test wants one.
class ErrorPopUp : public WebBrowserTest
{
protected:
    void SetUp() override
    {
        WebBrowserTest::SetUp();
        const char* display = std::getenv("DISPLAY");
        mSavedDisplay = display ? display : "";
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        setenv("PATH", mDir.path().c_str(), 1);
    }
    void TearDown() override
    {
        WebBrowserTest::TearDown();
        if (!mSavedDisplay.empty())
            setenv("DISPLAY", mSavedDisplay.c_str(), 1);
    }
    std::string mSavedDisplay;
};
} // namespace

TEST_F(ErrorPopUp, WritesCaptionAndTextToStderrTheLogAndADesktopDialog)
{
    testing::internal::CaptureStderr();
    // Without a desktop: standard error and the log only.
    brix::showErrorPopUp("Application error (std::exception)", "Korvane");
    brix::showErrorPopUp(nullptr, nullptr);
    // On a desktop, the first dialog tool found also shows it, as two arguments.
    addStandIn("kdialog");
    addStandIn("xmessage");
    setenv("DISPLAY", ":99", 1);
    brix::showErrorPopUp("No folder 'x'; \"$(touch y)\"", "Application error");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Korvane: Application error (std::exception)\n: "
                                                      "\nApplication error: No folder 'x'; \"$(touch y)\"\n");
    EXPECT_THAT(mLog.lines(), ElementsAre("E Korvane: Application error (std::exception)",
                                          "E : ", "E Application error: No folder 'x'; \"$(touch y)\""));
    EXPECT_EQ(waitForCall(), "--title\nApplication error\n--error\nNo folder 'x'; \"$(touch y)\"\n\n");
}

TEST_F(WebBrowserTest, PassesTheAddressAsOneArgumentWithoutAShell)
{
    std::string marker = mDir.file("shell-ran");
    std::string address = "https://example.org/?a=1;touch " + marker + "&b=$(touch " + marker + ")";
    WebBrowserLaunch launch;
    EXPECT_EQ(WebBrowserLaunch::PENDING, launch.start(address));
    EXPECT_EQ(waitForCall(), address + "\n\n");
    EXPECT_EQ(WebBrowserLaunch::OPENED, settle(launch));
    struct stat status;
    EXPECT_NE(stat(marker.c_str(), &status), 0);
    EXPECT_TRUE(mLog.lines().empty());
}

TEST_F(WebBrowserTest, OpensOnlyHttpAndHttpsAddresses)
{
    WebBrowserLaunch launch;
    for (const char* refused : {"file:///etc/passwd", "javascript:alert(1)", "--help", "", "httpx://a"})
    {
        EXPECT_EQ(WebBrowserLaunch::FAILED, launch.start(refused));
        EXPECT_EQ("only http and https addresses are opened", launch.getCause());
    }
    EXPECT_EQ(WebBrowserLaunch::PENDING, launch.start("HTTP://korvane.example/update"));
    EXPECT_EQ(waitForCall(), "HTTP://korvane.example/update\n\n");
    auto lines = mLog.lines();
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "E Refusing to open 'file:///etc/passwd': only http and https addresses are opened");
}

// The caller hears why the page did not open: no handler, or a handler that found no browser.
TEST_F(WebBrowserTest, TellsWhyNoHandlerOpenedThePage)
{
    WebBrowserLaunch launch;
    setenv("PATH", mDir.file("empty").c_str(), 1);
    EXPECT_EQ(WebBrowserLaunch::FAILED, launch.start("https://korvane.example/"));
    EXPECT_EQ("xdg-open cannot be started: No such file or directory", launch.getCause());

    test::writeFile(mDir.file("xdg-open"), "#!/bin/sh\nexit 3\n");
    chmod(mDir.file("xdg-open").c_str(), 0755);
    setenv("PATH", mDir.path().c_str(), 1);
    EXPECT_EQ(WebBrowserLaunch::PENDING, launch.start("https://korvane.example/"));
    EXPECT_EQ(WebBrowserLaunch::FAILED, settle(launch));
    EXPECT_EQ("xdg-open failed with status 3", launch.getCause());
    EXPECT_THAT(
        mLog.lines(),
        ElementsAre("E Unable to open web page 'https://korvane.example/': xdg-open cannot be started: "
                    "No such file or directory",
                    "E Unable to open web page 'https://korvane.example/': xdg-open failed with status 3"));
}

// A handler still running after its settle time stays with the browser it started: the page is
// taken as opened. It is reaped once it ends, as is one whose launch was destroyed while pending.
TEST_F(WebBrowserTest, AHandlerThatStaysIsTakenAsOpenedAndLeavesNoZombie)
{
    // It notes its process id, then looks for a browser until the test opens the gate.
    const std::string gate = mDir.file("gate");
    test::writeFile(mDir.file("xdg-open"), "#!/bin/sh\necho $$ >> '" + mDir.file("pids") +
                                               "'\ni=0\nwhile [ ! -e '" + gate +
                                               "' ] && [ $i -lt 1000 ]; do sleep 0.01; i=$((i+1)); done\n");
    chmod(mDir.file("xdg-open").c_str(), 0755);
    WebBrowserLaunch settled;
    EXPECT_EQ(WebBrowserLaunch::PENDING, settled.start("https://korvane.example/"));
    EXPECT_EQ(WebBrowserLaunch::OPENED, settle(settled));
    EXPECT_EQ("", settled.getCause());
    {
        WebBrowserLaunch dropped;
        EXPECT_EQ(WebBrowserLaunch::PENDING, dropped.start("https://korvane.example/"));
    }
    std::string pids = test::readFile(mDir.file("pids"));
    for (int i = 0; i < 500 && std::count(pids.begin(), pids.end(), '\n') < 2; ++i)
    {
        brix::Thread::sleep(10);
        pids = test::readFile(mDir.file("pids"));
    }
    test::writeFile(gate, "");
    std::istringstream handlers(pids);
    std::string pid;
    int reaped = 0;
    while (handlers >> pid)
    {
        for (int i = 0; i < 500 && std::filesystem::exists("/proc/" + pid); ++i)
            brix::Thread::sleep(10);
        reaped += !std::filesystem::exists("/proc/" + pid);
    }
    EXPECT_EQ(2, reaped);
}
