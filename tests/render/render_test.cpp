// The render tool as a user runs it: real files in a scratch folder.
#include "base/params.h"

#include <cairo.h>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// status is the tool's exit code, or -1 when popen failed or the tool did not exit by itself.
// output holds stdout and stderr together, so the tests can count every line the user would see.
struct Result {
    int status;
    std::string output;
};

// `limits`: shell commands run first (ulimit), e.g. to make writes fail.
Result run(const std::string& args, const std::string& limits = "")
{
    // With limits "ulimit -v 1000000" this becomes "ulimit -v 1000000; exec TOOL --quiet ARGS
    // 2>&1". exec puts the tool in the shell's place with the limits kept, so death by a signal
    // reaches pclose as one and not as a shell's exit code above 128. The arguments are pasted in
    // unquoted: blanks split them.
    std::string command = (limits.empty() ? std::string() : limits + "; exec ") +
                          std::string(KV_RENDER_PATH) + " --quiet " + args + " 2>&1";
    Result r{-1, {}};
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return r;
    // The pipe is read to its end before pclose, so a tool that prints more than the pipe holds is
    // not left blocked while this side waits for it.
    char buf[512];
    while (std::fgets(buf, sizeof buf, pipe))
        r.output += buf;
    int status = pclose(pipe);
    // -1: ended by a signal (an abort, a crash).
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// The frame count follows from the data: 2000 floats in 2 channels are 1000 frames. The default
// float format keeps each sample's exact value, which the tests that compare with EQ rely on. A
// failed ASSERT leaves only this helper, not the test that called it.
void writeWav(const fs::path& path, int channels, int rate, const std::vector<float>& interleaved,
              int format = SF_FORMAT_WAV | SF_FORMAT_FLOAT)
{
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr);
    sf_writef_float(f, interleaved.data(), static_cast<sf_count_t>(interleaved.size() / channels));
    sf_close(f);
}

std::vector<float> readWav(const fs::path& path, SF_INFO& info)
{
    // libsndfile wants the format field zero before it opens a file for reading, and callers pass
    // in an info that an earlier read has filled.
    info = {};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f)
        return {};
    std::vector<float> data(static_cast<std::size_t>(info.frames * info.channels));
    sf_readf_float(f, data.data(), info.frames);
    sf_close(f);
    return data;
}

// Returns the bytes unchanged, for comparing a file before and after a run. A file that cannot be
// opened gives the same empty string as an empty file.
std::string slurp(const fs::path& path)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return {};
    std::string data;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        data.append(buf, n);
    std::fclose(f);
    return data;
}

// Mode "wb" empties an existing file first, so a shorter preset written over a longer p.kvx leaves
// no rest of the old one.
void spit(const fs::path& path, const std::string& data)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(data.data(), 1, data.size(), f);
    std::fclose(f);
}

// Counts line ends, not pieces of text: a message without its final newline counts 0. Comparing
// with 1 thus asks for one complete line.
std::size_t lines(const std::string& text) { return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')); }

// Level over both channels of a stereo buffer, from fromFrame up to but not including toFrame:
// frames 0 to 12000 sum samples 0 to 23999. toFrame must be greater than fromFrame, or the
// division is by zero, and the buffer must hold 2 * toFrame samples.
double rms(const std::vector<float>& interleaved, std::size_t fromFrame, std::size_t toFrame)
{
    double sum = 0;
    for (std::size_t n = 2 * fromFrame; n < 2 * toFrame; ++n)
        sum += static_cast<double>(interleaved[n]) * interleaved[n];
    return std::sqrt(sum / static_cast<double>(2 * (toFrame - fromFrame)));
}

// Stereo with the same value in both channels, so the vector holds 2 * frames floats. step is the
// phase advance in radians per frame: 0.05 at 44100 Hz is about 351 Hz.
std::vector<float> sine(std::size_t frames, float amplitude, float step = 0.05f)
{
    std::vector<float> v(2 * frames);
    for (std::size_t n = 0; n < frames; ++n)
        v[2 * n] = v[2 * n + 1] = amplitude * std::sin(step * static_cast<float>(n));
    return v;
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// GCC defines the __SANITIZE_ macros, while Clang answers through __has_feature. That call sits in
// an inner #if because a preprocessor without __has_feature could not parse it in the same
// condition.
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// Gives each test its own scratch folder, named after the process and the test, so tests running
// side by side do not meet in one folder. TearDown removes it with all its contents, also after a
// failed assertion.
class Render : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = fs::temp_directory_path() /
              ("kv-render-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string at(const char* name) { return (dir / name).string(); }
    fs::path dir;
};

} // namespace

TEST_F(Render, MonoInputFeedsBothChannelsAndLinesUpWithTheInput)
{
    // Power off: the plug-in repeats its input; the tool takes the reported
    // 3-sample latency out, so output frame t is input frame t + 3.
    const int frames = 48000;
    // The extra 0.4 at frame 1000 marks one single frame in the smooth sine. It has to come out at
    // frame 997, so a wrong shift shows there as a large difference.
    std::vector<float> mono(frames);
    for (int n = 0; n < frames; ++n)
        mono[n] = 0.5f * std::sin(0.01f * static_cast<float>(n)) + (n == 1000 ? 0.4f : 0.0f);
    writeWav(at("in.wav"), 1, 48000, mono);
    // 333 does not divide 48000: 144 blocks make 47952 frames and 48 are left over. The run
    // therefore also covers a length that is not a whole number of blocks.
    Result r = run("--set power=0 --block 333 " + at("in.wav") + " " + at("out.wav"));
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("input   peak"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("gain reduction"), std::string::npos) << r.output;

    SF_INFO info;
    std::vector<float> out = readWav(at("out.wav"), info);
    ASSERT_EQ(info.channels, 2);
    ASSERT_EQ(info.frames, frames);
    EXPECT_EQ(info.samplerate, 48000);
    // Stops at n = 47996, whose partner is the last input frame, 47999. The three output frames
    // after it have no input frame to be compared with.
    for (int n = 0; n + 3 < frames; ++n) {
        ASSERT_EQ(out[2 * n], mono[n + 3]) << n;
        ASSERT_EQ(out[2 * n + 1], mono[n + 3]) << n;
    }
}

TEST_F(Render, DemoAndPlotWithoutInput)
{
    std::string cwd = fs::current_path();
    // Without an input the demo goes to the current folder, so the run is made from the scratch
    // folder. The old folder is restored before the first ASSERT, which could otherwise leave the
    // whole process in a folder that TearDown deletes.
    fs::current_path(dir);
    Result r = run("--plot " + at("plot.png"));
    fs::current_path(cwd);
    ASSERT_EQ(r.status, 0) << r.output;
    SF_INFO info;
    std::vector<float> demo = readWav(dir / "kestrovalin-demo.wav", info);
    EXPECT_NEAR(static_cast<double>(info.frames) / info.samplerate, 8.0, 0.01);
    float peak = 0;
    for (float v : demo)
        peak = std::max(peak, std::fabs(v));
    // 0.05 is about -26 dBFS: enough to tell a sounding demo from a silent file without fixing its
    // level.
    EXPECT_GT(peak, 0.05f);
    EXPECT_GT(fs::file_size(dir / "plot.png"), 1000u);
}

TEST_F(Render, BadInputFailsClearlyAndLeavesNoFile)
{
    std::vector<float> stereo(2000, 0.1f);
    writeWav(at("in.wav"), 2, 44100, stereo);
    {
        FILE* f = std::fopen(at("junk.wav").c_str(), "w");
        std::fputs("not audio at all", f);
        std::fclose(f);
    }
    // Each case pairs a command line with a part of the message it must give. missing.wav comes
    // twice on purpose: once for the general "cannot read" and once for the reason, "no such
    // file".
    struct { std::string args; const char* says; } cases[] = {
        {at("missing.wav") + " " + at("out.wav"), "cannot read"},
        {at("junk.wav") + " " + at("out.wav"), "cannot read"},
        {"--set nosuch=0.5 " + at("in.wav") + " " + at("out.wav"), "no parameter named"},
        {"--set gain=loud " + at("in.wav") + " " + at("out.wav"), "not a number"},
        {"--set gain=0.5x " + at("in.wav") + " " + at("out.wav"), "not a number"},
        {"--set gain=2 " + at("in.wav") + " " + at("out.wav"), "between 0 and 1"},
        {"--block 0 " + at("in.wav") + " " + at("out.wav"), "--block"},
        {"--plugin " + at("junk.wav") + " " + at("in.wav") + " " + at("out.wav"), "cannot load"},
        {at("in.wav") + " " + at("out.xyz"), "output format"},
        {at("in.wav") + " " + at("no/such/dir/out.wav"), "cannot write"},
        {"--frobnicate", "unknown option"},
        {"--preset " + at("junk.wav") + " " + at("in.wav") + " " + at("out.wav"), "not a valid preset"},
        {"--preset " + at("none.kvx") + " " + at("in.wav") + " " + at("out.wav"), "cannot read preset"},
        {"--plot " + at("plot.jpg") + " " + at("in.wav") + " " + at("out.wav"), "ending in .png"},
        {"--screenshot " + at("shot.bmp") + " " + at("in.wav") + " " + at("out.wav"), "ending in .png"},
        {"--preroll -1 " + at("in.wav") + " " + at("out.wav"), "--preroll wants seconds"},
        {"--preroll 61 " + at("in.wav") + " " + at("out.wav"), "--preroll wants seconds"},
        {"--preroll nan " + at("in.wav") + " " + at("out.wav"), "--preroll wants seconds"},
        {"--bits 20 " + at("in.wav") + " " + at("out.wav"), "--bits wants"},
        {"--bits float " + at("in.wav") + " " + at("out.flac"), "FLAC holds 16 or 24 bits"},
        // A named pipe would block the reader for ever; a folder is no file.
        {at("fifo") + " " + at("out.wav"), "not a regular file"},
        {"--preset " + at("fifo") + " " + at("in.wav") + " " + at("out.wav"), "not a regular file"},
        {at("folder") + " " + at("out.wav"), "it is a folder"},
        {at("missing.wav") + " " + at("out.wav"), "no such file"},
    };
    // The pipe and the folder must exist before the loop; otherwise their cases would only test
    // missing paths again.
    ASSERT_EQ(::mkfifo(at("fifo").c_str(), 0600), 0);
    fs::create_directory(dir / "folder");
    for (auto& c : cases) {
        Result r = run(c.args);
        EXPECT_NE(r.status, 0) << c.args;
        EXPECT_NE(r.output.find(c.says), std::string::npos) << c.args << "\n" << r.output;
        // One line is the whole report allowed. "System error" is libsndfile's general text for a
        // failed open, which would tell the user nothing about the cause.
        EXPECT_EQ(lines(r.output), 1u) << r.output;
        EXPECT_EQ(r.output.find("System error"), std::string::npos) << r.output;
    }
    // Looks at the folder after all the cases, so outputs, pictures and temporary files of any
    // name count as left behind. A new case that needs another file of its own has to add the name
    // here.
    for (auto& entry : fs::directory_iterator(dir)) {
        std::string name = entry.path().filename();
        EXPECT_TRUE(name == "in.wav" || name == "junk.wav" || name == "fifo" || name == "folder")
            << "left behind: " << name;
    }
}

TEST_F(Render, SetsParametersByNameCaseInsensitively)
{
    std::vector<float> stereo(8820, 0.25f);
    writeWav(at("in.wav"), 2, 44100, stereo);
    Result r = run("--set VOLUME=0 --set Power=1 " + at("in.wav") + " " + at("out.flac"));
    ASSERT_EQ(r.status, 0) << r.output;
    SF_INFO info;
    std::vector<float> out = readWav(at("out.flac"), info);
    // The mask keeps only the container type, so the sample width the tool picks for FLAC does not
    // matter here.
    EXPECT_EQ(info.format & SF_FORMAT_TYPEMASK, SF_FORMAT_FLAC);
    // 8820 interleaved samples are 4410 frames. Taking out the latency must not shorten the file.
    EXPECT_EQ(info.frames, 4410);
}

TEST_F(Render, AppliesAPresetFileBeforeSettings)
{
    std::vector<float> stereo(4000);
    for (std::size_t n = 0; n < stereo.size(); ++n)
        stereo[n] = 0.3f * std::sin(0.02f * static_cast<float>(n));
    writeWav(at("in.wav"), 2, 44100, stereo);
    {
        // Power off in the preset, written with Windows line ends.
        FILE* f = std::fopen(at("off.kvx").c_str(), "wb");
        // ON 0 is the line that shows: with the power off, the output repeats the input in spite
        // of the gains set here. If the preset were not applied, the comparison below would fail.
        std::fputs("Kestrovalin 010000\r\nInGain 0.3\r\nOutGain 0.2\r\nAtk 0.1\r\nRls 0.5\r\n"
                   "Ratio 0.5\r\nLGrid 0.5\r\nRGrid 0.5\r\nDryWetMix 1\r\nON 0\r\nAG 0\r\nSC 0\r\n", f);
        std::fclose(f);
    }
    Result r = run("--preset " + at("off.kvx") + " " + at("in.wav") + " " + at("out.wav"));
    ASSERT_EQ(r.status, 0) << r.output;
    SF_INFO info;
    std::vector<float> out = readWav(at("out.wav"), info);
    ASSERT_EQ(out.size(), stereo.size());
    // n counts single samples, so the 3 frames appear as 6. Neighbouring samples of this input
    // differ, which means left and right differ too and swapped channels would be noticed.
    for (std::size_t n = 0; n + 6 < out.size(); ++n)
        ASSERT_EQ(out[n], stereo[n + 6]) << n; // repeated input, 3 frames of latency taken out
    // A later --set wins over the preset.
    r = run("--preset " + at("off.kvx") + " --set power=1 " + at("in.wav") + " " + at("out2.wav"));
    ASSERT_EQ(r.status, 0) << r.output;
}

TEST_F(Render, DrawsTheEditorWithoutAnXServer)
{
    std::vector<float> stereo(8820, 0.2f);
    writeWav(at("in.wav"), 2, 44100, stereo);
    Result r = run("--set gain=0.5 --screenshot " + at("editor.png") + " " + at("in.wav") + " " +
                   at("out.wav"));
    ASSERT_EQ(r.status, 0) << r.output;
    // The PNG header gives the size: 1000 x 700.
    FILE* f = std::fopen(at("editor.png").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    // 24 bytes are just enough: 8 of signature, 4 of chunk length, 4 of chunk type, then the width
    // at byte 16 and the height at byte 20. The letters PNG start at byte 1, after one byte that
    // is not text.
    unsigned char head[24] = {};
    ASSERT_EQ(std::fread(head, 1, sizeof head, f), sizeof head);
    std::fclose(f);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(head + 1), 3), "PNG");
    // PNG stores numbers with the highest byte first: 0, 0, 3, 232 gives 3 * 256 + 232 = 1000.
    auto be32 = [&](int at) {
        return (head[at] << 24) | (head[at + 1] << 16) | (head[at + 2] << 8) | head[at + 3];
    };
    EXPECT_EQ(be32(16), 1000);
    EXPECT_EQ(be32(20), 700);
}

// The impostor carries the right unique id and answers 1 to requests it does not know, so neither
// of these may be enough for the tool to print meters. The audio must still be rendered.
TEST_F(Render, AForeignPluginRendersWithoutOurMetersEvenWhenItPosesAsOurs)
{
    std::vector<float> stereo(2 * 3000);
    for (std::size_t n = 0; n < stereo.size(); ++n)
        stereo[n] = 0.4f * std::sin(0.03f * static_cast<float>(n));
    writeWav(at("in.wav"), 2, 44100, stereo);
    Result r = run("--plugin " + std::string(KV_IMPOSTOR_PATH) + " " + at("in.wav") + " " +
                   at("out.wav"));
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("not a Kestrovalin plug-in"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("meters"), std::string::npos) << r.output;
    SF_INFO info;
    std::vector<float> out = readWav(at("out.wav"), info);
    ASSERT_EQ(out.size(), stereo.size());
    // No shift here, unlike the tests of our own plug-in: the impostor's zeroed record reports no
    // latency. Halving these floats is exact, so EQ is fair.
    for (std::size_t n = 0; n < out.size(); ++n)
        ASSERT_EQ(out[n], 0.5f * stereo[n]) << n;

    // Its editor cannot be drawn: refused in one line, nothing written.
    r = run("--plugin " + std::string(KV_IMPOSTOR_PATH) + " --screenshot " + at("shot.png") + " " +
            at("in.wav") + " " + at("out2.wav"));
    EXPECT_NE(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("--screenshot"), std::string::npos) << r.output;
    EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 1) << r.output;
    // Both files must be absent: the refused picture takes the audio of the same run with it.
    EXPECT_FALSE(fs::exists(at("shot.png")));
    EXPECT_FALSE(fs::exists(at("out2.wav")));
}

// Two runs with copies of our binary: one renamed and given by its full path, one given by a bare
// name. The meters line is the proof each time that the tool recognised the plug-in, whatever the
// file is called.
TEST_F(Render, AnyBuildOfOurPluginGivesItsMetersAndPicture)
{
    // Our binary under another name, in another folder, named by --plugin.
    fs::copy_file(KV_PLUGIN_PATH, dir / "elsewhere.so");
    std::vector<float> stereo(2 * 8820, 0.3f);
    writeWav(at("in.wav"), 2, 44100, stereo);
    Result r = run("--plugin " + at("elsewhere.so") + " --set gain=0.6 --screenshot " +
                   at("shot.png") + " " + at("in.wav") + " " + at("out.wav"));
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("meters  largest gain reduction"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("not a Kestrovalin"), std::string::npos) << r.output;
    EXPECT_GT(fs::file_size(at("shot.png")), 1000u);

    // A bare name is the file of that name here, not a library of the same
    // name from the system's folders.
    fs::copy_file(KV_PLUGIN_PATH, dir / "libm.so.6");
    std::string cwd = fs::current_path();
    // The bare names below are looked up in the current folder. dlopen given a name without a
    // slash searches the system's library folders instead, where libm.so.6 is the maths library
    // and has no meters to report.
    fs::current_path(dir);
    r = run("--plugin libm.so.6 in.wav out2.wav");
    fs::current_path(cwd);
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("meters  largest gain reduction"), std::string::npos) << r.output;
}

TEST_F(Render, AnOutputThatIsTheInputIsRefusedAndTheInputKept)
{
    writeWav(at("in.wav"), 2, 44100, sine(2000, 0.3f));
    const std::string before = slurp(at("in.wav"));
    fs::create_symlink(at("in.wav"), at("link.wav"));
    fs::create_symlink(at("in.wav"), at("link.png"));
    fs::create_hard_link(at("in.wav"), at("hard.wav"));
    fs::create_directory(dir / "sub");
    // The first five cases name one file in five ways. Comparing the path texts would catch only
    // the first, and resolving links would still miss the hard link, where both names are equally
    // real. The last case is about two results sharing one target.
    struct { std::string args; const char* says; } cases[] = {
        {at("in.wav") + " " + at("in.wav"), "is the input file"},
        {at("in.wav") + " " + (dir / "sub" / ".." / "in.wav").string(), "is the input file"},
        {at("in.wav") + " " + at("link.wav"), "is the input file"},
        {at("link.wav") + " " + at("in.wav"), "is the input file"},
        {at("in.wav") + " " + at("hard.wav"), "is the input file"},
        {"--plot " + at("link.png") + " " + at("in.wav") + " " + at("out.wav"), "is the input file"},
        {"--screenshot " + at("link.png") + " " + at("in.wav") + " " + at("out.wav"), "is the input file"},
        {"--plot " + at("p.png") + " --screenshot " + at("p.png") + " " + at("in.wav") + " " + at("o.wav"),
         "name another screenshot"},
    };
    for (auto& c : cases) {
        Result r = run(c.args);
        EXPECT_NE(r.status, 0) << c.args;
        EXPECT_EQ(lines(r.output), 1u) << c.args << "\n" << r.output;
        EXPECT_NE(r.output.find(c.says), std::string::npos) << c.args << "\n" << r.output;
        // ASSERT, not EXPECT: once the input has been changed, the cases after it would run on a
        // damaged file and say nothing.
        ASSERT_EQ(slurp(at("in.wav")), before) << c.args;
    }
    EXPECT_FALSE(fs::exists(at("out.wav")));
    EXPECT_FALSE(fs::exists(at("o.wav")));
}

TEST_F(Render, MemoryDoesNotFollowAHeadersClaim)
{
    // A small FLAC whose stream header claims 2^30 frames (8 GB of floats).
    const int frames = 3000;
    writeWav(at("small.flac"), 2, 44100, sine(frames, 0.3f), SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
    std::string flac = slurp(at("small.flac"));
    ASSERT_GT(flac.size(), 26u);
    ASSERT_EQ(flac.substr(0, 4), "fLaC");
    // STREAMINFO: total samples are the low 36 bits of bytes 21 to 25.
    flac[21] = static_cast<char>(flac[21] & 0xf0);
    // Byte 22 holds bits 24 to 31 of the total, so 0x40 there and zeros after it give 0x40 * 2^24
    // = 2^30 = 1073741824.
    flac[22] = 0x40;
    flac[23] = flac[24] = flac[25] = 0;
    spit(at("claims.flac"), flac);
    SF_INFO info{};
    SNDFILE* f = sf_open(at("claims.flac").c_str(), SFM_READ, &info);
    ASSERT_NE(f, nullptr);
    sf_close(f);
    // Makes sure that the changed header is accepted and really reports the large number;
    // otherwise the run below would prove nothing.
    ASSERT_EQ(info.frames, sf_count_t(1) << 30);

    // A gigabyte of address space is plenty for a render in blocks (not
    // under a sanitizer, which reserves far more for itself).
    Result r = run(at("claims.flac") + " " + at("out.wav"), kSanitized ? "" : "ulimit -v 1000000");
    ASSERT_NE(r.status, -1) << "ended by a signal\n" << r.output;
    // Two endings are accepted: a render of the 3000 frames really present, with a note about the
    // claim, or a refusal in one line without an output file. Being stopped by a signal, as after
    // a failed allocation that nobody catches, is ruled out above.
    if (r.status == 0) {
        std::vector<float> out = readWav(at("out.wav"), info);
        EXPECT_EQ(info.frames, frames);
        EXPECT_NE(r.output.find("its header claims 1073741824"), std::string::npos) << r.output;
    } else {
        EXPECT_EQ(lines(r.output), 1u) << r.output;
        EXPECT_FALSE(fs::exists(at("out.wav")));
    }
}

TEST_F(Render, ResultsReplaceTheirTargetsWholeOrNotAtAll)
{
    // Writes beyond a file-size limit fail as on a full disk (the signal
    // that would otherwise stop the tool is ignored).
    writeWav(at("in.wav"), 2, 44100, sine(300, 0.3f));
    // The audio takes 300 frames * 2 channels * 4 bytes = 2400 bytes and more with its header.
    // That exceeds 2 blocks, whether the shell counts them as 512 or 1024 bytes. The limits of the
    // other two cases leave room for the audio, so it is the picture that fails.
    struct { const char* what; std::string args; std::string target; int limitBlocks; } cases[] = {
        {"audio", at("in.wav") + " " + at("out.wav"), at("out.wav"), 2},
        {"plot", "--plot " + at("plot.png") + " " + at("in.wav") + " " + at("out.wav"), at("plot.png"), 16},
        {"screenshot", "--screenshot " + at("shot.png") + " " + at("in.wav") + " " + at("out.wav"),
         at("shot.png"), 128},
    };
    for (auto& c : cases) {
        spit(c.target, "the previous result, kept");
        // An ignored signal stays ignored across exec, so in the tool the write returns an error
        // instead of ending the process.
        Result r = run(c.args, "trap '' XFSZ; ulimit -f " + std::to_string(c.limitBlocks));
        EXPECT_NE(r.status, 0) << c.what << "\n" << r.output;
        // -1 also differs from 0, so this second check is what tells a reported failure from an
        // abort.
        EXPECT_NE(r.status, -1) << c.what << "\n" << r.output;
        EXPECT_EQ(lines(r.output), 1u) << c.what << "\n" << r.output;
        EXPECT_EQ(slurp(c.target), "the previous result, kept") << c.what;
        for (auto& entry : fs::directory_iterator(dir))
            EXPECT_EQ(entry.path().string().find(".part"), std::string::npos)
                << c.what << " left " << entry.path();
        // Without the limit the same run replaces the target with a whole file.
        r = run(c.args);
        ASSERT_EQ(r.status, 0) << c.what << "\n" << r.output;
        EXPECT_NE(slurp(c.target), "the previous result, kept") << c.what;
        // The picture cases write their audio here as well; each case starts without the audio of
        // the one before.
        fs::remove(at("out.wav"));
    }
    const std::string png = slurp(at("shot.png"));
    ASSERT_GT(png.size(), 12u);
    // A PNG ends with the IEND chunk: 4 bytes of length, 4 of name, 4 of checksum. The name
    // therefore starts 8 bytes before the end, and finding it there shows that the picture was
    // written to its end.
    EXPECT_EQ(png.substr(png.size() - 8, 4), "IEND");
}

TEST_F(Render, PresetValuesAreCheckedAndLimitedAsLoadDoes)
{
    writeWav(at("in.wav"), 2, 44100, sine(1000, 0.3f));
    // Only the input gain and SC vary. ON stays 1, because with the power off the output would
    // repeat the input and a wrong gain could not be heard in the comparison.
    auto preset = [](const std::string& inGain, const std::string& sc) {
        return "Kestrovalin 010000\nInGain " + inGain +
               "\nOutGain 1\nAtk 0.2\nRls 0.5\nRatio 0.8\nLGrid 0.3\nRGrid 0.3\nDryWetMix 1\nON 1\nAG 1\nSC " +
               sc + "\n";
    };
    // Numbers that are not finite fail the parse: nothing is written.
    for (std::string v : {"1e39", "inf", "nan"}) {
        // 1e39 is finite as a double but above the largest float, about 3.4e38, so it belongs with
        // inf and nan.
        spit(at("p.kvx"), preset(v, "0"));
        Result r = run("--preset " + at("p.kvx") + " " + at("in.wav") + " " + at("out.wav"));
        EXPECT_NE(r.status, 0) << v;
        EXPECT_EQ(lines(r.output), 1u) << r.output;
        EXPECT_NE(r.output.find("not a valid preset"), std::string::npos) << v << "\n" << r.output;
        EXPECT_FALSE(fs::exists(at("out.wav")));
    }
    // Finite values outside 0 to 1 play as the nearer end (as LOAD and
    // PASTE apply them), and the tool says so: the file equals the render
    // of the limited preset.
    struct { std::string inGain, sc, limitedGain, limitedSc; const char* says; } limited[] = {
        {"7", "0", "1", "0", "Gain (InGain) 7 lies outside 0 to 1; 1 is used"},
        {"-0.5", "0", "0", "0", "Gain (InGain) -0.5 lies outside 0 to 1; 0 is used"},
        {"0", "1.0001", "0", "1", "Sidechain (SC) 1.0001 lies outside 0 to 1; 1 is used"},
    };
    for (auto& c : limited) {
        spit(at("p.kvx"), preset(c.inGain, c.sc));
        Result r = run("--preset " + at("p.kvx") + " " + at("in.wav") + " " + at("out.wav"));
        ASSERT_EQ(r.status, 0) << c.inGain << "\n" << r.output;
        EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
        // The reference preset spells out the limited values. Its own run must give no note, which
        // shows that the note belongs to the value and is not printed for every preset.
        spit(at("q.kvx"), preset(c.limitedGain, c.limitedSc));
        Result q = run("--preset " + at("q.kvx") + " " + at("in.wav") + " " + at("ref.wav"));
        ASSERT_EQ(q.status, 0) << q.output;
        EXPECT_EQ(q.output.find("outside 0 to 1"), std::string::npos) << q.output;
        // The samples, not the files: the PEAK chunk holds the time of writing.
        SF_INFO outInfo{}, refInfo{};
        EXPECT_EQ(readWav(at("out.wav"), outInfo), readWav(at("ref.wav"), refInfo))
            << c.inGain << " " << c.sc;
        // Both files go before the next round, so that a run which writes nothing cannot be
        // compared through the files of the previous case.
        fs::remove(at("out.wav"));
        fs::remove(at("ref.wav"));
    }
    // Edge values and a number too small for a float (it reads 0) play
    // without a note.
    for (std::string v : {std::string("0"), std::string("1"), "0." + std::string(50, '0') + "1"}) {
        // The third value is a 1 in the 51st decimal place, 1e-51. The smallest float above zero
        // is about 1.4e-45, so it becomes 0 and lies within the range.
        spit(at("p.kvx"), preset(v, "1"));
        Result r = run("--preset " + at("p.kvx") + " " + at("in.wav") + " " + at("out.wav"));
        EXPECT_EQ(r.status, 0) << v << "\n" << r.output;
        EXPECT_EQ(r.output.find("outside 0 to 1"), std::string::npos) << r.output;
    }
}

TEST_F(Render, SummaryTellsNonFiniteOutputAndClipping)
{
    // Power off repeats the input: what goes in is what the file holds.
    std::vector<float> hot = sine(2000, 1.5f);
    writeWav(at("hot.wav"), 2, 44100, hot);
    // The peak of 1.5 is about +3.5 dBFS. Float samples can hold it, 16 and 24 bit integers
    // cannot. The expected values therefore also fix the defaults: float for .wav and .aiff,
    // integers for .flac.
    struct { const char* name; const char* bits; bool clips; } formats[] = {
        {"out.wav", "", false},      {"out16.wav", "--bits 16", true}, {"out.flac", "", true},
        {"out.aiff", "", false},     {"out24.aiff", "--bits 24", true},
    };
    for (auto& f : formats) {
        Result r = run(std::string("--set power=0 ") + f.bits + " " + at("hot.wav") + " " + at(f.name));
        ASSERT_EQ(r.status, 0) << f.name << "\n" << r.output;
        // Compares two truth values, so a note about clipping where nothing clips fails as well as
        // a missing one.
        EXPECT_EQ(r.output.find("clips") != std::string::npos, f.clips) << f.name << "\n" << r.output;
    }

    std::vector<float> broken = sine(2000, 0.3f);
    // One bad sample in each channel: the left one of frame 700 and the right one of frame 900. A
    // count taken from a single channel would say 1, not 2.
    broken[2 * 700] = std::nanf("");
    broken[2 * 900 + 1] = INFINITY;
    writeWav(at("nan.wav"), 2, 44100, broken);
    Result r = run("--set power=0 " + at("nan.wav") + " " + at("out.wav"));
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("holds 2 non-finite samples"), std::string::npos) << r.output;
    // The finite samples still give the levels.
    EXPECT_NE(r.output.find("output  peak -10.5 dBFS"), std::string::npos) << r.output;
}

TEST_F(Render, PrerollKeepsTheFirstSecondAndMetersHearOnlyTheFile)
{
    // 1.5 s of a sine: with the default pre-roll the valves have warmed up
    // before the file starts, so its first second sounds like the rest.
    const int rate = 48000;
    // 3 * 48000 / 2 = 72000 frames are 1.5 s, which leaves half a second after the first one to
    // compare it with.
    writeWav(at("in.wav"), 2, rate, sine(3 * rate / 2, 0.2f, 0.03f));
    SF_INFO info;
    Result r = run(at("in.wav") + " " + at("warm.wav"));
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("pre-roll 1 s"), std::string::npos) << r.output;
    std::vector<float> warm = readWav(at("warm.wav"), info);
    ASSERT_EQ(info.frames, 3 * rate / 2);
    // The level from 1.0 to 1.5 s serves as the settled one. It is the yardstick for the first
    // quarter second of this run and of the cold run below.
    const double late = rms(warm, rate, 3 * rate / 2);
    EXPECT_GT(rms(warm, 0, rate / 4), 0.8 * late);

    r = run("--preroll 0 " + at("in.wav") + " " + at("cold.wav"));
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("pre-roll 0 s"), std::string::npos) << r.output;
    std::vector<float> cold = readWav(at("cold.wav"), info);
    // The counterpart to the check above: without pre-roll the same quarter second stays under
    // half the settled level. This shows that the input can reveal a missing warm-up and that the
    // pre-roll makes the difference.
    EXPECT_LT(rms(cold, 0, rate / 4), 0.5 * late);

    // Digital silence: the meters report nothing, whatever the pre-roll.
    writeWav(at("silence.wav"), 2, rate, std::vector<float>(2 * rate, 0.0f));
    // The default, none at all and one shorter than the default. Anything the meters kept from the
    // pre-roll would turn -inf into a finite level.
    for (const char* preroll : {"", "--preroll 0 ", "--preroll 0.2 "}) {
        r = run(std::string(preroll) + at("silence.wav") + " " + at("s.wav"));
        ASSERT_EQ(r.status, 0) << r.output;
        EXPECT_NE(r.output.find("meters  largest gain reduction 0.00 dB, input level -inf dBFS, "
                                "output level -inf dBFS"),
                  std::string::npos)
            << preroll << "\n" << r.output;
    }
    // A foreign plug-in gets no pre-roll unless asked.
    r = run("--plugin " + std::string(KV_IMPOSTOR_PATH) + " " + at("in.wav") + " " + at("f.wav"));
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("pre-roll 0 s"), std::string::npos) << r.output;
}

TEST_F(Render, HelpListsTheParametersAndErrorsSpeakPlainly)
{
    Result r = run("--help");
    ASSERT_EQ(r.status, 0);
    // Every parameter by name with its range, as the parameter table has it.
    for (int i = 0; i < kv::kNumLiveParams; ++i) {
        const auto& p = kv::kParamTable[static_cast<std::size_t>(i)];
        const std::string name(p.name), meaning(p.range.meaning);
        // The line break, the two blanks and the blank after the name tie the match to the start
        // of a table line, so Gain is not found in running text. Within the loop this variable
        // hides the fixture's at().
        auto at = r.output.find("\n  " + name + " ");
        ASSERT_NE(at, std::string::npos) << name << "\n" << r.output;
        EXPECT_NE(r.output.find(meaning, at), std::string::npos) << name;
    }
    // Written out rather than taken from the table, so a wrong range in the table itself is
    // noticed too. A changed range has to be changed here as well.
    EXPECT_NE(r.output.find("Gain       0 to 50 dB"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("Volume     -50 to 0 dB"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("--preroll"), std::string::npos) << r.output;

    writeWav(at("in.wav"), 2, 44100, sine(500, 0.3f));
    r = run("--set gian=0.5 " + at("in.wav") + " " + at("out.wav"));
    EXPECT_NE(r.status, 0);
    EXPECT_EQ(lines(r.output), 1u) << r.output;
    // The list must be complete, in this order, and followed at once by the line end. A parameter
    // added, renamed or moved needs this text updated.
    EXPECT_NE(r.output.find("no parameter named 'gian'; its parameters: Gain, Volume, Attack, Release, "
                            "Ratio, LeftGrid, RightGrid, Dry-Wet, Power, Autogain, Sidechain\n"),
              std::string::npos)
        << r.output;

    r = run(at("in.wav") + " " + at("out.wav"));
    EXPECT_NE(r.output.find("latency 3 samples compensated"), std::string::npos) << r.output;
}

TEST_F(Render, ThePlotDrawsLevelsInDecibels)
{
    // Power off, a sine at -40 dBFS and one at 0 dBFS: on a dB axis the
    // quiet one fills about half the height the loud one does (on a linear
    // one, a hundredth).
    auto bluePixels = [](const std::string& path) {
        cairo_surface_t* s = cairo_image_surface_create_from_png(path.c_str());
        // -1 stands for a picture that could not be read, as distinct from 0 for one without blue.
        // Either fails the check on counts[0] below.
        long count = -1;
        if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) {
            count = 0;
            const int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
            const int stride = cairo_image_surface_get_stride(s);
            const unsigned char* data = cairo_image_surface_get_data(s);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    // Rows are stride bytes apart, which may be more than 4 * w, so y must be
                    // multiplied by the stride and not by the width.
                    const unsigned char* px = data + y * stride + 4 * x; // B G R A
                    // Blue must be strong and clearly above red. White, 255 in all channels,
                    // passes the first test but not the second, so a light background and grey
                    // lines are not counted.
                    count += px[0] > 150 && px[0] > px[2] + 60;
                }
        }
        cairo_surface_destroy(s);
        return count;
    };
    std::vector<long> counts;
    // The loud sine comes first and becomes counts[0], the quiet one counts[1]. Both rounds write
    // the same plot.png, so its pixels must be counted before the next round replaces it.
    for (float amplitude : {1.0f, 0.01f}) {
        writeWav(at("in.wav"), 2, 44100, sine(44100, amplitude));
        Result r = run("--set power=0 --plot " + at("plot.png") + " " + at("in.wav") + " " + at("out.wav"));
        ASSERT_EQ(r.status, 0) << r.output;
        counts.push_back(bluePixels(at("plot.png")));
    }
    // Stops the test when the loud plot has hardly any blue; the ratio would then divide by zero
    // or compare stray pixels.
    ASSERT_GT(counts[0], 10000);
    const double ratio = static_cast<double>(counts[1]) / static_cast<double>(counts[0]);
    EXPECT_GT(ratio, 0.4) << counts[0] << " " << counts[1];
    EXPECT_LT(ratio, 0.6) << counts[0] << " " << counts[1];
}
