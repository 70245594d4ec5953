// The messages LOAD and SAVE leave in the readout line, in the built
// plug-in's editor in a real X window of a private Xvfb: the binary loaded
// through its entry point, xdotool as the user's mouse, a fake zenity on
// PATH as the dialog.
#include "vst2/host.h"
#include "host_window.h"
#include "x_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>

using vst2host::Host;
using vst2host::Library;
namespace fs = std::filesystem;

namespace {

class EditorMessages : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!kvtest::xServerRunning())
            GTEST_SKIP() << kvtest::xServerProblem();
        if (!kvtest::haveProgram("xdotool"))
            GTEST_SKIP() << "needs xdotool";
        xdotool = "/usr/bin/xdotool";
        ASSERT_TRUE(fs::exists(xdotool));
        std::string pattern = (fs::temp_directory_path() / "kvmessages-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        const char* path = std::getenv("PATH");
        savedPath = path ? path : "/usr/bin:/bin";
        std::string error;
        ASSERT_TRUE(library.open(KV_PLUGIN_PATH, error)) << error;
        effect = host.instantiate(library.entry());
        ASSERT_NE(effect, nullptr);
        ASSERT_TRUE(window.ok());
        ASSERT_EQ(Host::dispatch(effect, effEditOpen, 0, 0, window.handle()), 1);
        idleFor(300);
    }
    void TearDown() override
    {
        setenv("PATH", savedPath.c_str(), 1);
        if (effect) {
            Host::dispatch(effect, effEditClose);
            Host::dispatch(effect, effClose);
        }
        std::error_code ec;
        if (!dir.empty())
            fs::remove_all(dir, ec);
    }

    void idleFor(int ms)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (int n = 0; n < 5 || std::chrono::steady_clock::now() < end; ++n) {
            Host::dispatch(effect, effEditIdle);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    // A click at (x, y) of the editor window while the host keeps idling.
    void click(int x, int y)
    {
        const std::string editorWindow = std::to_string(window.child());
        kvtest::runProgram({xdotool, "mousemove", "--window", editorWindow, std::to_string(x),
                            std::to_string(y), "click", "1"},
                           "", nullptr, 10000, [this] { Host::dispatch(effect, effEditIdle); });
        idleFor(200);
    }
    // The readout line's picture.
    unsigned long long readout() { return window.pixelSum(10, 671, 240, 20); }
    // A zenity that answers `answer` (empty: cancels).
    void fakeZenity(const std::string& answer)
    {
        const fs::path bin = dir / "bin";
        fs::create_directories(bin);
        std::ofstream(bin / "zenity") << "#!/bin/sh\n"
                                      << (answer.empty() ? "exit 1\n" : "printf '%s\\n' '" + answer + "'\n");
        fs::permissions(bin / "zenity", fs::perms::owner_all);
        setenv("PATH", bin.c_str(), 1);
    }

    static constexpr int kLoadX = 390, kSaveX = 445, kCopyX = 505, kButtonY = 20;
    std::string xdotool;
    fs::path dir;
    std::string savedPath;
    Library library;
    Host host;
    AEffect* effect = nullptr;
    kvtest::HostWindow window;
};

TEST_F(EditorMessages, LoadAndSaveSayWhatWentWrong)
{
    const unsigned long long start = readout(); // "---"
    ASSERT_NE(start, 0u);

    // A SAVE into a folder that does not exist.
    fakeZenity((dir / "no-such-folder" / "p.kvx").string());
    click(kSaveX, kButtonY);
    const unsigned long long failed = readout();
    EXPECT_NE(failed, start) << "SAVE failed without a word";
    EXPECT_FALSE(fs::exists(dir / "no-such-folder"));

    // COPY shows its own message in between, so each message below must
    // draw itself anew.
    setenv("PATH", savedPath.c_str(), 1);
    click(kCopyX, kButtonY);
    const unsigned long long copied = readout();
    EXPECT_NE(copied, failed);

    // With no dialog program, LOAD and SAVE name what to install (the same
    // text for both), a text of its own.
    setenv("PATH", dir.c_str(), 1);
    click(kLoadX, kButtonY);
    const unsigned long long install = readout();
    EXPECT_NE(install, copied);
    EXPECT_NE(install, failed);
    setenv("PATH", savedPath.c_str(), 1);
    click(kCopyX, kButtonY);
    EXPECT_EQ(readout(), copied);
    setenv("PATH", dir.c_str(), 1);
    click(kSaveX, kButtonY);
    EXPECT_EQ(readout(), install);

    // A SAVE that works leaves the readout as it was.
    setenv("PATH", savedPath.c_str(), 1);
    click(kCopyX, kButtonY);
    fakeZenity((dir / "kept").string());
    click(kSaveX, kButtonY);
    EXPECT_EQ(readout(), copied);
    EXPECT_TRUE(fs::is_regular_file(dir / "kept.kvx"));
}

} // namespace
