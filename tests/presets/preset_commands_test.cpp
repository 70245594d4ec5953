// LOAD, SAVE, COPY and PASTE against real files in a temporary folder and
// the real CLIPBOARD of a private X server, with xclip as the other program.
#include "preset_example.h"
#include "presets/preset_commands.h"

#include "guikit/cfileselector.h"
#include "guikit/cframe.h"
#include "base/params.h"
#include "base/text.h"
#include "x_session.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

using namespace kv::presets;
namespace fs = std::filesystem;
using Style = kvgui::platform::FileDialogRequest::Style;

using namespace kv::presets::test;

namespace {

constexpr float kBase = 0.25f; // every parameter before a command


// The example with AutoGain on.
std::string exampleWithAutoGain() { return replaceAll(kExample, "AG 0.0", "AG 1.0"); }

// The effect's port and the editor's hooks in one, recording what the
// commands did through each.
class FakeHost : public kv::EffectPort, public PresetView {
public:
    FakeHost()
    {
        for (float& p : params)
            p = kBase;
    }
    float getParameter(int index) const override { return params[index]; }
    void setParameter(int index, float value) override
    {
        params[index] = value;
        ++unreportedSets;
    }
    void setParameterAutomated(int index, float value) override
    {
        params[index] = value;
        automated.emplace_back(index, value);
    }
    void beginEdit(int) override { ++edits; }
    void endEdit(int) override { ++edits; }
    kv::MeterRecord meters() const override { return {}; }
    void getProgramName(char* text, std::size_t size) const override
    {
        kv::copyText(text, size, programName);
    }
    void showMessage(const char* text) override { messages.emplace_back(text); }
    void requestCalibration() override { ++calibrations; }
    kvgui::CFrame* getFrame() const override { return frame; }

    void setLive(const float (&values)[kPresetParams])
    {
        for (int i = 0; i < kPresetParams; ++i)
            params[i] = values[i];
    }

    float params[kv::kNumParams];
    std::vector<std::pair<int, float>> automated;
    std::vector<std::string> messages;
    int calibrations = 0;
    int unreportedSets = 0; // setParameter: the host would not hear of it
    int edits = 0;          // beginEdit and endEdit
    std::string programName = "Default";
    kvgui::CFrame* frame = nullptr;
};

// One editor's worth: the host side and its commands.
struct Instance {
    explicit Instance(kvgui::CFrame* frame) { host.frame = frame; }
    FakeHost host;
    PresetCommands commands{host, host};
};

// Replaces the system dialog while it exists: records each request and
// answers with a confirmed path, or cancels.
class ScriptedDialog {
public:
    struct Call {
        Style style;
        std::string title;
        std::vector<std::pair<std::string, std::string>> filters;
        std::string defaultExtension;
        std::string initialDirectory;
        std::string defaultSaveName;
    };

    ScriptedDialog(bool confirm, std::string path) : confirm(confirm), answer(std::move(path))
    {
        previous = kvgui::CNewFileSelector::setDialogRunner(
            [this](const kvgui::platform::FileDialogRequest& r, std::string& chosen) {
                calls.push_back({r.style, r.title, r.filters, r.defaultExtension,
                                 r.initialDirectory, r.defaultSaveName});
                if (this->confirm)
                    chosen = answer;
                return this->confirm;
            });
    }
    ~ScriptedDialog() { kvgui::CNewFileSelector::setDialogRunner(std::move(previous)); }

    void expectOneCall(Style style, const char* title) const
    {
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].style, style);
        EXPECT_EQ(calls[0].title, title);
        const std::vector<std::pair<std::string, std::string>> type{{"Kestrovalin", "kvx"}};
        EXPECT_EQ(calls[0].filters, type);
        EXPECT_EQ(calls[0].defaultExtension, "kvx");
    }

    bool confirm;
    std::string answer;
    std::vector<Call> calls;

private:
    kvgui::CNewFileSelector::DialogRunner previous;
};

std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const fs::path& path, const std::string& content)
{
    std::ofstream out(path, std::ios::binary);
    out << content;
}

// The eleven values a command applied, or why not.
void expectApplied(const FakeHost& host, const std::string& presetText)
{
    ParsedPreset expected;
    ASSERT_TRUE(parsePresetToApply(presetText, expected));
    ASSERT_EQ(host.automated.size(), static_cast<std::size_t>(kPresetParams));
    for (int i = 0; i < kPresetParams; ++i) {
        EXPECT_EQ(host.automated[i].first, i);
        EXPECT_EQ(host.automated[i].second, expected.presetValues[i]) << "index " << i;
    }
    // Every value reaches the host as automation, none past it.
    EXPECT_EQ(host.unreportedSets, 0);
}

std::set<std::string> filesIn(const fs::path& dir)
{
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        names.insert(e.path().filename().string());
    return names;
}

int regularFilesIn(const fs::path& dir)
{
    int n = 0;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        n += e.is_regular_file() ? 1 : 0;
    return n;
}

class PresetCommandsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(kvtest::xServerRunning()) << kvtest::xServerProblem();
        ASSERT_TRUE(kvtest::haveProgram("xclip")) << "xclip is not installed (Debian: xclip)";
        std::string pattern = (fs::temp_directory_path() / "kvpresets-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        // The user's folders, apart from dir (whose files the tests count).
        std::string userPattern = (fs::temp_directory_path() / "kvuser-XXXXXX").string();
        ASSERT_NE(mkdtemp(userPattern.data()), nullptr);
        user = userPattern;
        fs::create_directory(user / "home");
        saveEnv("HOME", (user / "home").string().c_str());
        saveEnv("XDG_DATA_HOME", (user / "data").string().c_str());
        PresetCommands::forgetLastFolder();
        frame = new kvgui::CFrame(kvgui::CRect(0, 0, 64, 64), nullptr, nullptr);
    }

    // Sets a variable for this test (null: unsets it); TearDown restores it.
    void saveEnv(const char* name, const char* value)
    {
        const char* old = std::getenv(name);
        savedEnv.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }

    fs::path presets() const { return user / "data" / "Kestrovalin" / "presets"; }

    void TearDown() override
    {
        if (frame) {
            // Every selector that remembered the frame has let it go again.
            EXPECT_EQ(frame->getNbReference(), 1);
            frame->forget();
        }
        PresetCommands::forgetLastFolder();
        for (auto it = savedEnv.rbegin(); it != savedEnv.rend(); ++it) {
            if (it->second)
                setenv(it->first.c_str(), it->second->c_str(), 1);
            else
                unsetenv(it->first.c_str());
        }
        std::error_code ec;
        if (!dir.empty())
            fs::remove_all(dir, ec);
        if (!user.empty())
            fs::remove_all(user, ec);
    }

    // A path of exactly `length` characters ending in `suffix`, inside dir,
    // with the folders on the way created.
    std::string pathOfLength(std::size_t length, const std::string& suffix)
    {
        std::string prefix = dir.string();
        while (length - prefix.size() > 200 + suffix.size()) {
            prefix += "/" + std::string(180, 'd');
            fs::create_directory(prefix);
        }
        std::string path = prefix + "/" + std::string(length - prefix.size() - 1 - suffix.size(), 'f') + suffix;
        EXPECT_EQ(path.size(), length);
        return path;
    }

    fs::path dir;
    fs::path user; // HOME and XDG_DATA_HOME
    std::vector<std::pair<std::string, std::optional<std::string>>> savedEnv;
    kvgui::CFrame* frame = nullptr;
};

TEST_F(PresetCommandsTest, LoadAppliesThePresetInTheChosenFile)
{
    struct Case {
        const char* what;
        std::string content;
        bool applies;
        float autoGainBefore;
    };
    const Case cases[] = {
        {"line feeds", kExample, true, 0.0f},
        {"carriage returns", replaceAll(kExample, "\n", "\r\n"), true, 0.0f},
        {"another product word", replaceAll(kExample, "Kestrovalin", "Other"), true, 0.0f},
        {"out of range values", replaceAll(kExample, "InGain 0.5000000000", "InGain 1.5"), true, 0.0f},
        {"turns AutoGain on", exampleWithAutoGain(), true, 0.0f},
        {"turns AutoGain off", kExample, true, 1.0f},
        {"longer than a field", kExample + std::string(20000, 'x'), true, 0.0f},
        {"old version", replaceAll(kExample, "010000", "9999"), false, 1.0f},
        {"ten values", kExample.substr(0, kExample.find("SC ")), false, 0.0f},
        {"empty", "", false, 1.0f},
        {"preset beyond a field", std::string(10000, ' ') + kExample, false, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path file = dir / "in.kvx";
        writeFile(file, c.content);
        ScriptedDialog dialog(true, file.string());
        Instance inst(frame);
        inst.host.params[kAutoGainIndex] = c.autoGainBefore;

        inst.commands.load();

        dialog.expectOneCall(Style::kOpen, kLoadTitle);
        EXPECT_STREQ(inst.commands.presetPath, file.c_str());
        EXPECT_EQ(inst.commands.presetInput, c.content.substr(0, kPresetTextSize - 1));
        if (c.applies)
            expectApplied(inst.host, c.content);
        else
            EXPECT_TRUE(inst.host.automated.empty());
        EXPECT_TRUE(inst.host.messages.empty()); // LOAD never says anything
        EXPECT_EQ(inst.host.calibrations, inst.host.params[kAutoGainIndex] > 0.5f ? 1 : 0);
        EXPECT_EQ(inst.commands.fileSelector, nullptr);
    }
}

TEST_F(PresetCommandsTest, LoadWithoutAReadableFileAppliesNothing)
{
    const std::string tooLong = pathOfLength(kPresetPathSize, ".kvx");
    writeFile(tooLong, kExample);
    ASSERT_EQ(readFile(tooLong), kExample); // the file is there; only our field is too small
    struct Case {
        const char* what;
        bool confirm;
        std::string path;
        float autoGain;
        const char* presetPath; // afterwards
    };
    const std::string missing = (dir / "missing.kvx").string();
    const Case cases[] = {
        {"cancelled, AutoGain on", false, "", 1.0f, "previous"},
        {"cancelled, AutoGain off", false, "", 0.0f, "previous"},
        {"missing file", true, missing, 1.0f, missing.c_str()},
        {"path too long for the field", true, tooLong, 1.0f, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedDialog dialog(c.confirm, c.path);
        Instance inst(frame);
        inst.host.params[kAutoGainIndex] = c.autoGain;
        std::strcpy(inst.commands.presetPath, "previous");
        std::strcpy(inst.commands.presetInput, "previous");

        inst.commands.load();

        dialog.expectOneCall(Style::kOpen, kLoadTitle);
        EXPECT_STREQ(inst.commands.presetPath, c.presetPath);
        EXPECT_STREQ(inst.commands.presetInput, "previous");
        EXPECT_TRUE(inst.host.automated.empty());
        EXPECT_TRUE(inst.host.messages.empty());
        // The AutoGain check runs however the dialog ended.
        EXPECT_EQ(inst.host.calibrations, c.autoGain > 0.5f ? 1 : 0);
        EXPECT_EQ(inst.commands.fileSelector, nullptr);
    }
}

TEST_F(PresetCommandsTest, SaveWritesThePresetAndAddsTheExtensionOnlyWhenMissing)
{
    struct Case {
        const char* typed;
        const char* written;
    };
    const Case cases[] = {
        {"bright", "bright.kvx"},
        {"x.kvx", "x.kvx"},
        {"old.kvx.txt", "old.kvx.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        for (const auto& e : fs::directory_iterator(dir))
            fs::remove_all(e.path());
        ASSERT_TRUE(kvtest::xclipWrite("text from another program"));
        ScriptedDialog dialog(true, (dir / c.typed).string());
        Instance inst(frame);
        inst.host.setLive(kExampleValues);
        inst.host.params[kAutoGainIndex] = 1.0f; // SAVE never calibrates

        inst.commands.save();

        dialog.expectOneCall(Style::kSave, kSaveTitle);
        const std::string expected = exampleWithAutoGain();
        EXPECT_EQ(filesIn(dir), std::set<std::string>{c.written});
        EXPECT_EQ(readFile(dir / c.written), expected);
        EXPECT_EQ((dir / c.written).string(), inst.commands.presetPath);
        EXPECT_EQ(inst.commands.presetText, expected);
        // SAVE also replaces the clipboard, without a message.
        std::string clip;
        ASSERT_TRUE(kvtest::xclipRead(clip));
        EXPECT_EQ(clip, expected);
        EXPECT_TRUE(inst.host.messages.empty());
        EXPECT_EQ(inst.host.calibrations, 0);
        EXPECT_TRUE(inst.host.automated.empty());
    }
}

TEST_F(PresetCommandsTest, SaveThatCannotWriteLeavesNoFileAndSaysSo)
{
    struct Case {
        const char* what;
        bool confirm;
        std::string path;
        bool clipboardReplaced;
    };
    fs::create_directory(dir / "folder.kvx");
    const std::string fits = pathOfLength(kPresetPathSize - 5, "");      // 999 with ".kvx"
    const std::string overflows = pathOfLength(kPresetPathSize - 4, ""); // 1000 with ".kvx"
    const std::string fitsWithKvx = pathOfLength(kPresetPathSize - 1, ".kvx");
    const std::string overflowsWithKvx = pathOfLength(kPresetPathSize, ".kvx");
    const Case cases[] = {
        {"cancelled", false, "", false},
        {"folder does not exist", true, (dir / "no-such-folder" / "p.kvx").string(), true},
        {"a folder of that name", true, (dir / "folder.kvx").string(), true},
        {"path too long once .kvx is added", true, overflows, true},
        {"path too long", true, overflowsWithKvx, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(kvtest::xclipWrite("text from another program"));
        ScriptedDialog dialog(c.confirm, c.path);
        Instance inst(frame);
        inst.host.setLive(kExampleValues);

        inst.commands.save();

        dialog.expectOneCall(Style::kSave, kSaveTitle);
        EXPECT_EQ(regularFilesIn(dir), 0);
        std::string clip;
        ASSERT_TRUE(kvtest::xclipRead(clip));
        EXPECT_EQ(clip, c.clipboardReplaced ? kExample : "text from another program");
        EXPECT_EQ(inst.host.messages, c.confirm ? std::vector<std::string>{kSaveFailedMessage}
                                                : std::vector<std::string>{});
        EXPECT_EQ(inst.commands.fileSelector, nullptr);
    }
    // The longest paths that fit are written whole.
    for (const std::string& path : {fits, fitsWithKvx}) {
        ScriptedDialog dialog(true, path);
        Instance inst(frame);
        inst.host.setLive(kExampleValues);
        inst.commands.save();
        const std::string written = path.find(".kvx") == std::string::npos ? path + ".kvx" : path;
        EXPECT_EQ(written.size(), kPresetPathSize - 1);
        EXPECT_EQ(readFile(written), kExample);
        EXPECT_EQ(inst.commands.presetPath, written);
    }
}

TEST_F(PresetCommandsTest, SavedPresetLoadsAndPastesInAnotherInstance)
{
    const float values[kPresetParams] = {0.001f, 0.123456f, 0.999999f, 1.0f, 0.0f,  0.75f,
                                         0.333333f, 0.2f, 0.6f,     1.0f, 0.0123f};
    Instance loader(frame), paster(frame);
    {
        ScriptedDialog dialog(true, (dir / "shared").string());
        Instance saver(frame);
        saver.host.setLive(values);
        saver.commands.save();
    }
    // The saver is gone; its text stays on the clipboard while other
    // editors of the process live.
    {
        ScriptedDialog dialog(true, (dir / "shared.kvx").string());
        loader.commands.load();
    }
    paster.commands.paste();
    for (const Instance* inst : {&loader, &paster}) {
        ASSERT_EQ(inst->host.automated.size(), static_cast<std::size_t>(kPresetParams));
        for (int i = 0; i < kPresetParams; ++i)
            EXPECT_EQ(inst->host.params[i], values[i]) << i;
        EXPECT_EQ(inst->host.calibrations, 1); // the preset turned AutoGain on
    }
    EXPECT_EQ(paster.host.messages, std::vector<std::string>{kPastedMessage});
}

TEST_F(PresetCommandsTest, OnlyTheFirstReportOfAClickActs)
{
    struct Case {
        int tag;
        float value;
        bool isPresetButton;
        std::size_t dialogs;
        std::vector<std::string> messages;
        int calibrations;
    };
    const Case cases[] = {
        {kLoadTag, 1.0f, true, 1, {}, 1},
        {kLoadTag, 0.0f, true, 0, {}, 0},
        {kLoadTag, 0.5f, true, 0, {}, 0},
        {kSaveTag, 0.75f, true, 1, {}, 0},
        {kSaveTag, 0.0f, true, 0, {}, 0},
        {kCopyTag, 1.0f, true, 0, {kCopiedMessage}, 0},
        {kCopyTag, 0.0f, true, 0, {}, 0},
        {kPasteTag, 1.0f, true, 0, {kPastedMessage}, 1},
        {kPasteTag, 0.0f, true, 0, {}, 0},
        {19, 1.0f, false, 0, {}, 0},
        {24, 1.0f, false, 0, {}, 0},
        {kv::kAutogain, 1.0f, false, 0, {}, 0},
    };
    ASSERT_TRUE(kvtest::xclipWrite(exampleWithAutoGain()));
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "tag " << c.tag << " value " << c.value);
        ScriptedDialog dialog(false, "");
        Instance inst(frame);
        inst.host.params[kAutoGainIndex] = 1.0f;
        std::string clipBefore;
        ASSERT_TRUE(kvtest::xclipRead(clipBefore));

        EXPECT_EQ(inst.commands.run(c.tag, c.value), c.isPresetButton);

        EXPECT_EQ(dialog.calls.size(), c.dialogs);
        EXPECT_EQ(inst.host.messages, c.messages);
        EXPECT_EQ(inst.host.calibrations, c.calibrations);
        std::string clipAfter;
        ASSERT_TRUE(kvtest::xclipRead(clipAfter));
        if (c.messages.empty()) {
            EXPECT_EQ(clipAfter, clipBefore);
        }
        if (c.tag == kCopyTag && c.value > 0.5f) { // put it back for the PASTE rows
            ASSERT_TRUE(kvtest::xclipWrite(exampleWithAutoGain()));
        }
    }
}

TEST_F(PresetCommandsTest, ADialogCommandFromInsideADialogIsIgnored)
{
    const fs::path file = dir / "in.kvx";
    writeFile(file, kExample);
    Instance inst(frame);
    int dialogs = 0;
    auto previous = kvgui::CNewFileSelector::setDialogRunner(
        [&](const kvgui::platform::FileDialogRequest&, std::string& chosen) {
            ++dialogs;
            inst.commands.run(kSaveTag, 1.0f); // while this dialog is up
            chosen = file.string();
            return true;
        });
    inst.commands.load();
    kvgui::CNewFileSelector::setDialogRunner(std::move(previous));
    EXPECT_EQ(dialogs, 1);
    expectApplied(inst.host, kExample);
    EXPECT_EQ(inst.commands.fileSelector, nullptr);
    EXPECT_EQ(filesIn(dir), std::set<std::string>{"in.kvx"});
}

TEST_F(PresetCommandsTest, CopyPutsTheTextOnTheClipboardForOtherPrograms)
{
    Instance inst(frame);
    inst.host.setLive(kExampleValues);
    inst.commands.copy();
    std::string clip;
    ASSERT_TRUE(kvtest::xclipRead(clip));
    EXPECT_EQ(clip.size(), 222u);
    EXPECT_EQ(clip, kExample);
    EXPECT_EQ(inst.commands.presetText, kExample);
    EXPECT_EQ(inst.host.messages, std::vector<std::string>{kCopiedMessage});

    // With AutoGain on: still no calibration, and the text follows the values.
    inst.host.params[kAutoGainIndex] = 1.0f;
    inst.commands.copy();
    ASSERT_TRUE(kvtest::xclipRead(clip));
    EXPECT_EQ(clip, exampleWithAutoGain());
    EXPECT_EQ(inst.host.calibrations, 0);
    EXPECT_TRUE(inst.host.automated.empty());
}

TEST_F(PresetCommandsTest, CopiedTextOutlivesTheCommandsThatCopiedIt)
{
    // The editor object lives as long as its effect, window open or not.
    kvgui::CClipboardUser editorOfAnotherInstance;
    {
        Instance inst(nullptr); // no window
        inst.host.setLive(kExampleValues);
        inst.commands.copy();
        EXPECT_EQ(inst.host.messages, std::vector<std::string>{kCopiedMessage});
    }
    std::string clip;
    ASSERT_TRUE(kvtest::xclipRead(clip));
    EXPECT_EQ(clip, kExample);
    Instance other(frame);
    other.commands.paste();
    expectApplied(other.host, kExample);
}

TEST_F(PresetCommandsTest, PasteAppliesOnlyATextThatStartsAsAPreset)
{
    struct Case {
        const char* what;
        std::string clip;
        bool pastes;
        bool inputTaken; // presetInput replaced
        float autoGainBefore;
    };
    const Case cases[] = {
        {"the preset", kExample, true, true, 0.0f},
        {"carriage returns", replaceAll(kExample, "\n", "\r\n"), true, true, 0.0f},
        {"all on one line", replaceAll(kExample, "\n", " "), true, true, 0.0f},
        {"after eight characters", "12345678" + kExample, true, true, 0.0f},
        {"after nine characters", "123456789" + kExample, false, false, 0.0f},
        {"unrelated text", "Dear editor, please find attached\n", false, false, 1.0f},
        {"old version", replaceAll(kExample, "010000", "9999"), false, true, 1.0f},
        {"ten values", kExample.substr(0, kExample.find("SC ")), false, true, 0.0f},
        {"turns AutoGain on", exampleWithAutoGain(), true, true, 0.0f},
        {"longer than a field", kExample + std::string(12000, 'x'), true, true, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(kvtest::xclipWrite(c.clip));
        Instance inst(frame);
        inst.host.params[kAutoGainIndex] = c.autoGainBefore;
        std::strcpy(inst.commands.presetInput, "previous");

        inst.commands.paste();

        EXPECT_EQ(inst.host.messages,
                  std::vector<std::string>{c.pastes ? kPastedMessage : kPasteFailedMessage});
        if (c.pastes)
            expectApplied(inst.host, c.clip);
        else
            EXPECT_TRUE(inst.host.automated.empty());
        EXPECT_EQ(inst.commands.presetInput,
                  c.inputTaken ? c.clip.substr(0, kPresetTextSize - 1) : std::string("previous"));
        EXPECT_EQ(inst.host.calibrations, inst.host.params[kAutoGainIndex] > 0.5f ? 1 : 0);
    }
}

TEST_F(PresetCommandsTest, WithoutAClipboardCopyAndPasteSayTheyFailed)
{
    const std::string display = std::getenv("DISPLAY");
    setenv("DISPLAY", ":no-such-display", 1);
    Instance inst(frame);
    inst.host.setLive(kExampleValues);
    inst.host.params[kAutoGainIndex] = 1.0f;
    inst.commands.copy();
    inst.commands.paste();
    setenv("DISPLAY", display.c_str(), 1);

    const std::vector<std::string> said{kCopyFailedMessage, kPasteFailedMessage};
    EXPECT_EQ(inst.host.messages, said);
    EXPECT_EQ(inst.commands.presetText, exampleWithAutoGain()); // produced all the same
    EXPECT_TRUE(inst.host.automated.empty());
    EXPECT_EQ(inst.host.calibrations, 1); // after the failed paste
}

// The real dialog: zenity under the private X server, driven by xdotool
// like a user typing a name and pressing Return.
TEST_F(PresetCommandsTest, SaveThroughTheRealDialog)
{
    if (!kvtest::haveProgram("zenity") || !kvtest::haveProgram("xdotool"))
        GTEST_SKIP() << "needs zenity and xdotool";
    auto previous = kvgui::CNewFileSelector::setDialogRunner({});
    const std::string typed = (dir / "bright").string();
    std::atomic<bool> finished{false};
    std::thread user([&] {
        using Clock = std::chrono::steady_clock;
        const auto deadline = Clock::now() + std::chrono::seconds(40);
        std::string window;
        while (!finished && Clock::now() < deadline) {
            if (window.empty()) {
                std::string found;
                kvtest::runProgram({"xdotool", "search", "--onlyvisible", "--name", kSaveTitle}, "",
                                   &found, 2000);
                window = found.substr(0, found.find('\n'));
                if (window.empty()) {
                    usleep(50 * 1000);
                    continue;
                }
            }
            kvtest::runProgram({"xdotool", "windowfocus", "--sync", window}, "", nullptr, 2000);
            kvtest::runProgram({"xdotool", "key", "ctrl+a"}, "", nullptr, 2000);
            kvtest::runProgram({"xdotool", "type", "--delay", "2", typed}, "", nullptr, 5000);
            kvtest::runProgram({"xdotool", "key", "Return"}, "", nullptr, 2000);
            // A dialog that has just appeared may miss the first keys: if
            // it is still up after a second, type again (ctrl+a replaces).
            for (int i = 0; i < 33 && !finished; ++i)
                usleep(30 * 1000);
        }
        if (!finished) // never leave a dialog behind
            for (int pid : kvtest::childProcesses("zenity"))
                kill(pid, SIGTERM);
    });
    Instance inst(frame);
    inst.host.setLive(kExampleValues);
    inst.commands.save();
    finished = true;
    user.join();
    kvgui::CNewFileSelector::setDialogRunner(std::move(previous));

    EXPECT_EQ(readFile(typed + ".kvx"), kExample);
    EXPECT_EQ(inst.commands.presetPath, typed + ".kvx");
    EXPECT_EQ(filesIn(dir), std::set<std::string>{"bright.kvx"});
    EXPECT_TRUE(inst.host.messages.empty());
}

} // namespace
