// The render tool as a user runs it: real files in a scratch folder.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Result {
    int status;
    std::string output;
};

Result run(const std::string& args)
{
    std::string command = std::string(KV_RENDER_PATH) + " --quiet " + args + " 2>&1";
    Result r{-1, {}};
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return r;
    char buf[512];
    while (std::fgets(buf, sizeof buf, pipe))
        r.output += buf;
    int status = pclose(pipe);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

void writeWav(const fs::path& path, int channels, int rate, const std::vector<float>& interleaved)
{
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr);
    sf_writef_float(f, interleaved.data(), static_cast<sf_count_t>(interleaved.size() / channels));
    sf_close(f);
}

std::vector<float> readWav(const fs::path& path, SF_INFO& info)
{
    info = {};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f)
        return {};
    std::vector<float> data(static_cast<std::size_t>(info.frames * info.channels));
    sf_readf_float(f, data.data(), info.frames);
    sf_close(f);
    return data;
}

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
    std::vector<float> mono(frames);
    for (int n = 0; n < frames; ++n)
        mono[n] = 0.5f * std::sin(0.01f * static_cast<float>(n)) + (n == 1000 ? 0.4f : 0.0f);
    writeWav(at("in.wav"), 1, 48000, mono);
    Result r = run("--set power=0 --block 333 " + at("in.wav") + " " + at("out.wav"));
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("input   peak"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("gain reduction"), std::string::npos) << r.output;

    SF_INFO info;
    std::vector<float> out = readWav(at("out.wav"), info);
    ASSERT_EQ(info.channels, 2);
    ASSERT_EQ(info.frames, frames);
    EXPECT_EQ(info.samplerate, 48000);
    for (int n = 0; n + 3 < frames; ++n) {
        ASSERT_EQ(out[2 * n], mono[n + 3]) << n;
        ASSERT_EQ(out[2 * n + 1], mono[n + 3]) << n;
    }
}

TEST_F(Render, DemoAndPlotWithoutInput)
{
    std::string cwd = fs::current_path();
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
    };
    for (auto& c : cases) {
        Result r = run(c.args);
        EXPECT_NE(r.status, 0) << c.args;
        EXPECT_NE(r.output.find(c.says), std::string::npos) << c.args << "\n" << r.output;
        EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 1) << r.output;
    }
    for (auto& entry : fs::directory_iterator(dir)) {
        std::string name = entry.path().filename();
        EXPECT_TRUE(name == "in.wav" || name == "junk.wav") << "left behind: " << name;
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
    EXPECT_EQ(info.format & SF_FORMAT_TYPEMASK, SF_FORMAT_FLAC);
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
        std::fputs("Kestrovalin 010000\r\nInGain 0.3\r\nOutGain 0.2\r\nAtk 0.1\r\nRls 0.5\r\n"
                   "Ratio 0.5\r\nLGrid 0.5\r\nRGrid 0.5\r\nDryWetMix 1\r\nON 0\r\nAG 0\r\nSC 0\r\n", f);
        std::fclose(f);
    }
    Result r = run("--preset " + at("off.kvx") + " " + at("in.wav") + " " + at("out.wav"));
    ASSERT_EQ(r.status, 0) << r.output;
    SF_INFO info;
    std::vector<float> out = readWav(at("out.wav"), info);
    ASSERT_EQ(out.size(), stereo.size());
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
    unsigned char head[24] = {};
    ASSERT_EQ(std::fread(head, 1, sizeof head, f), sizeof head);
    std::fclose(f);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(head + 1), 3), "PNG");
    auto be32 = [&](int at) {
        return (head[at] << 24) | (head[at + 1] << 16) | (head[at + 2] << 8) | head[at + 3];
    };
    EXPECT_EQ(be32(16), 1000);
    EXPECT_EQ(be32(20), 700);
}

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
    for (std::size_t n = 0; n < out.size(); ++n)
        ASSERT_EQ(out[n], 0.5f * stereo[n]) << n;

    // Its editor cannot be drawn: refused in one line, nothing written.
    r = run("--plugin " + std::string(KV_IMPOSTOR_PATH) + " --screenshot " + at("shot.png") + " " +
            at("in.wav") + " " + at("out2.wav"));
    EXPECT_NE(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("--screenshot"), std::string::npos) << r.output;
    EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 1) << r.output;
    EXPECT_FALSE(fs::exists(at("shot.png")));
    EXPECT_FALSE(fs::exists(at("out2.wav")));
}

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
}
