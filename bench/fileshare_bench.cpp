// What a stranger's slow or vast service costs the game's main thread: the longest frame of the
// whole game (and the longest call into the browsers) against services that only drip, the time
// the game (and its network clients) take to go at exit, and the memory a 16 MiB index offered by
// a share takes once listed. Run: build/bin/bench_fileshare from the source folder (the game
// starts an X server of its own, Xvfb).
#include "game/application/filesharebrowser.h"
#include "game/application/matchbrowser.h"
#include "network/highscoremanager.h"
#include "network/updatechecker.h"
#include "support/game/gamerun.h"
#include "support/game/levelworld.h"
#include "support/services.h"
#include "support/tempdir.h"
#include "toolkit/thread.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

namespace
{
typedef std::chrono::steady_clock Clock;

double millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A line of /proc/self/status in kB ("VmRSS", "VmHWM").
double statusKilobytes(const std::string& name)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.compare(0, name.size() + 1, name + ":") == 0)
            return std::stod(line.substr(name.size() + 1));
    return 0;
}

// The player opens "Browse shared levels" twice, asks for a level and browses matches twice,
// against services that drip one byte every 250 ms; each call and each update of a frame is
// timed, then every client is let go as at the game's exit.
void BM_DrippingServicesFrameAndExit(benchmark::State& state)
{
    test::LevelWorld world;
    test::TempDir local;
    double longestFrame = 0;
    double exit = 0;
    for (auto _ : state)
    {
        test::StallingServer stall("220-", 60000);
        auto share = std::make_unique<game::FileShareBrowser>(0, 8, 10);
        auto matches = std::make_unique<game::MatchBrowser>(1, 8, 10);
        auto checker =
            std::make_unique<brix::UpdateChecker>("http://" + stall.address() + "/check", 1, 0x01040200);
        auto scores = std::make_unique<brix::HighScoreManager>("", "http://" + stall.address(), 1, 5,
                                                               "0123456789abcdef", 0x01040200);
        share->initialize(stall.address(), local.path(), nullptr, world.level());
        matches->initialize(stall.address(), 1, nullptr);
        checker->check();
        scores->refresh("canyon");
        const auto frame = [&](const std::function<void()>& call)
        {
            const Clock::time_point start = Clock::now();
            call();
            share->update();
            matches->update();
            checker->isBusy();
            scores->update();
            longestFrame = std::max(longestFrame, millisecondsSince(start));
            brix::Thread::sleep(10);
        };
        frame([&] { share->refresh(); });
        for (int i = 0; i < 20; ++i)
            frame([] {});
        frame([&] { share->refresh(); });
        frame([&] { share->download("canyon.xml"); });
        frame([&] { matches->refresh(); });
        frame([&] { matches->refresh(); });
        for (int i = 0; i < 20; ++i)
            frame([] {});
        const Clock::time_point start = Clock::now();
        share.reset();
        matches.reset();
        checker.reset();
        scores.reset();
        exit = std::max(exit, millisecondsSince(start));
    }
    state.counters["longest_frame_ms"] = longestFrame;
    state.counters["exit_ms"] = exit;
}
BENCHMARK(BM_DrippingServicesFrameAndExit)->Unit(benchmark::kMillisecond)->Iterations(1);

// A share offering an index of 16 MiB (about 350,000 entries): the memory the listing takes,
// and the longest update of the browser while it arrives and once it is taken. Run before the
// whole game, whose memory would hide it.
void BM_VastIndexMemory(benchmark::State& state)
{
    std::string index;
    for (unsigned int i = 0;; ++i)
    {
        const std::string line =
            "level" + std::to_string(i) + ".xml \"Level number " + std::to_string(i) + "\" Author 1 1\n";
        if (index.size() + line.size() > 16u * 1024 * 1024)
            break;
        index += line;
    }
    test::LevelWorld world;
    test::TempDir local;
    double before = 0;
    double after = 0;
    double peak = 0;
    double longestUpdate = 0;
    unsigned int listed = 0;
    for (auto _ : state)
    {
        test::ScriptedServer share(test::ScriptedServer::shareIndex(index));
        game::FileShareBrowser browser(0, 8, 10);
        browser.initialize(share.address(), local.path(), nullptr, world.level());
        before = statusKilobytes("VmRSS");
        browser.refresh();
        while (browser.getListState() == game::ListBrowser::STATE_REFRESHING)
        {
            const Clock::time_point start = Clock::now();
            browser.update();
            longestUpdate = std::max(longestUpdate, millisecondsSince(start));
            brix::Thread::sleep(5);
        }
        listed = browser.getItemCount();
        after = statusKilobytes("VmRSS");
        peak = statusKilobytes("VmHWM");
    }
    state.counters["index_MiB"] = static_cast<double>(index.size()) / (1024 * 1024);
    state.counters["listed"] = listed;
    state.counters["rss_before_MB"] = before / 1024;
    state.counters["rss_after_MB"] = after / 1024;
    state.counters["rss_peak_MB"] = peak / 1024;
    state.counters["longest_update_ms"] = longestUpdate;
}
BENCHMARK(BM_VastIndexMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

// The whole game with every service it knows (share, match maker, version check, high scores)
// pointed at one that only drips: the player opens the shared levels twice, asks for a level,
// browses the matches twice and asks for a level's online scores, then ends the game.
void BM_GameAgainstDrippingServices(benchmark::State& state)
{
    setenv("ALSOFT_DRIVERS", "null", 0);
    double longestFrame = 0;
    double exit = 0;
    for (auto _ : state)
    {
        test::StallingServer stall("220-", 300000);
        test::UserFolder user;
        user.writeTestConfiguration({{"network/fileshareserver", stall.address()},
                                     {"network/announceserver", stall.address()},
                                     {"network/versioncheckurl", "http://" + stall.address() + "/updates"},
                                     {"network/highscoresurl", "http://" + stall.address() + "/scores"}});
        Clock::time_point last;
        Clock::time_point stopped;
        bool timing = false;
        const auto frame = [&](const std::function<void(test::GameRun&)>& work)
        {
            return [&, work](test::GameRun& game)
            {
                const Clock::time_point now = Clock::now();
                if (timing)
                    longestFrame =
                        std::max(longestFrame, std::chrono::duration<double, std::milli>(now - last).count());
                timing = true;
                last = now;
                work(game);
            };
        };
        const test::GameRun::TOutcome outcome = test::GameRun::play(
            [&](test::GameRun& game)
            {
                game.wait(60);
                game.then(frame([](test::GameRun& game) { game.getFileShareBrowser()->refresh(); }));
                for (int i = 0; i < 20; ++i)
                    game.then(frame([](test::GameRun&) {}));
                game.then(frame([](test::GameRun& game) { game.getFileShareBrowser()->refresh(); }));
                game.then(
                    frame([](test::GameRun& game) { game.getFileShareBrowser()->download("canyon.xml"); }));
                game.then(frame([](test::GameRun& game) { game.getMatchBrowser()->refresh(); }));
                game.then(frame([](test::GameRun& game) { game.getMatchBrowser()->refresh(); }));
                game.then(frame([](test::GameRun& game) { game.getHighScoreManager()->refresh("sp01"); }));
                for (int i = 0; i < 20; ++i)
                    game.then(frame([](test::GameRun&) {}));
                game.then(frame([&](test::GameRun&) { stopped = Clock::now(); }));
            });
        if (outcome.frames == 0)
        {
            state.SkipWithError(test::GameRun::NOT_STARTED);
            break;
        }
        exit = std::max(exit, millisecondsSince(stopped));
    }
    state.counters["game_longest_frame_ms"] = longestFrame;
    state.counters["game_exit_ms"] = exit;
}
BENCHMARK(BM_GameAgainstDrippingServices)->Unit(benchmark::kMillisecond)->Iterations(1);
} // namespace
