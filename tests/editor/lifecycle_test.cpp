// The plug-in binary's life in a host process: what making an instance
// costs (no thread, no image decode), and unloading the library at any
// moment of the editor's image decode. Each unload case runs in a child
// process, so a crash or a hang is seen from outside and bounded in time.
#include "tests/support/thread_count.h"
#include "vst2/host.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

using vst2host::Host;
using vst2host::Library;

namespace {

using kvtest::threadCount;

// Runs body in a child process; its exit code, 128 + signal if it died,
// -1 if it did not end within timeoutSeconds (it is killed then).
int inChild(int (*body)(), int timeoutSeconds)
{
    const pid_t pid = fork();
    if (pid == 0)
        _exit(body());
    if (pid < 0)
        return -2;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > end) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Exit codes of the child bodies.
enum : int { kOk = 0, kNoLoad = 10, kNoInstance, kThreadAtCreation, kNoDecodeStarted,
             kThreadOutlivedUnload, kStillMapped };

bool stillMapped()
{
    FILE* maps = std::fopen("/proc/self/maps", "r");
    if (!maps)
        return false;
    char line[4096];
    bool found = false;
    while (std::fgets(line, sizeof line, maps))
        if (std::strstr(line, "/kestrovalin.so"))
            found = true;
    std::fclose(maps);
    return found;
}

// How far the host gets before it unloads the library.
enum class Stage { kNoEditor, kDuringDecode, kAfterDecode, kDuringDecodeNeverClosed };

int unloadAt(Stage stage)
{
    // Sanitizer run-times start a helper thread along with the first thread
    // of a process; one thread made and joined here lets it come first.
    std::thread([] {}).join();
    const int before = threadCount();
    {
        Library library;
        std::string error;
        if (!library.open(KV_PLUGIN_PATH, error))
            return kNoLoad;
        Host host;
        AEffect* e = host.instantiate(library.entry());
        if (!e)
            return kNoInstance;
        if (threadCount() != before)
            return kThreadAtCreation;
        if (stage != Stage::kNoEditor) {
            // Off-screen (no parent window): the same views and images.
            Host::dispatch(e, effEditOpen, 0, 0, nullptr);
            if (stage != Stage::kAfterDecode && threadCount() == before)
                return kNoDecodeStarted;
            if (stage == Stage::kAfterDecode)
                Host::dispatch(e, effEditIdle); // draws: every image is decoded
            Host::dispatch(e, effEditClose);
        }
        if (stage != Stage::kDuringDecodeNeverClosed)
            Host::dispatch(e, effClose);
        library.close();
    }
    if (stage == Stage::kDuringDecodeNeverClosed)
        return kOk; // the instance was never closed: its memory stays, the library goes
    if (threadCount() != before)
        return kThreadOutlivedUnload;
    if (stillMapped())
        return kStillMapped;
    return kOk;
}

} // namespace

TEST(Lifecycle, MakingAnInstanceStartsNoThread)
{
    Library library;
    std::string error;
    ASSERT_TRUE(library.open(KV_PLUGIN_PATH, error)) << error;
    const int before = threadCount();
    Host host;
    AEffect* e = host.instantiate(library.entry());
    ASSERT_NE(e, nullptr);
    // What a scan asks, and a resume with a block: still no thread.
    char text[256] = {};
    Host::dispatch(e, effGetEffectName, 0, 0, text);
    Host::dispatch(e, effGetVendorString, 0, 0, text);
    Host::dispatch(e, effGetParamName, 0, 0, text);
    Host::startUp(e, 44100.0f, 512);
    EXPECT_EQ(threadCount(), before);
    Host::shutDown(e); // suspends and closes
    EXPECT_EQ(threadCount(), before);
}

TEST(Lifecycle, UnloadAtAnyMomentNeitherCrashesNorHangs)
{
    struct Case {
        const char* what;
        int (*body)();
    };
    const Case cases[] = {
        {"no editor ever opened", [] { return unloadAt(Stage::kNoEditor); }},
        {"editor closed during the image decode", [] { return unloadAt(Stage::kDuringDecode); }},
        {"after the image decode", [] { return unloadAt(Stage::kAfterDecode); }},
        {"during the decode, instance never closed",
         [] { return unloadAt(Stage::kDuringDecodeNeverClosed); }},
    };
    for (const Case& c : cases) {
        // Generous: sanitizer builds decode several times slower.
        EXPECT_EQ(inChild(c.body, 120), kOk) << c.what << " (-1: hung; 128+n: signal n)";
    }
}

TEST(Lifecycle, LoadUnloadCyclesWithTheEditor)
{
    // A host that rescans while the plug-in's windows come and go: the
    // library comes back each time and decodes its images again.
    const int code = inChild(
        [] {
            for (int i = 0; i < 3; ++i) {
                const int r = unloadAt(i % 2 ? Stage::kAfterDecode : Stage::kDuringDecode);
                if (r != kOk)
                    return r;
            }
            return static_cast<int>(kOk);
        },
        240);
    EXPECT_EQ(code, kOk);
}
