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
#include <sstream>
#include <string>
#include <thread>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

using namespace kv::presets;
namespace fs = std::filesystem;
using Style = kvgui::platform::FileDialogRequest::Style;

using namespace kv::presets::test;

namespace {

// Below 0.5, so AutoGain counts as off unless a test or a preset raises it.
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
    // Stores the value like setParameterAutomated but only counts the call, so that expectApplied
    // can tell a value the host never heard of from an automated one.
    void setParameter(int index, float value) override
    {
        params[index] = value;
        ++unreportedSets;
    }
    void setParameterAutomated(int index, float value) override
    {
        params[index] = value;
        // Kept in call order: expectApplied wants index i at position i.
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
        // Writes the array directly, so preparing a test leaves automated and unreportedSets
        // untouched. It overwrites AutoGain too, which is why tests that want it on set it after
        // this call.
        for (int i = 0; i < kPresetParams; ++i)
            params[i] = values[i];
    }

    // Indexed by parameter number; the first kPresetParams entries are the ones a preset carries.
    float params[kv::kNumParams];
    std::vector<std::pair<int, float>> automated;
    std::vector<std::string> messages;
    int calibrations = 0;
    int unreportedSets = 0; // setParameter: the host would not hear of it
    int edits = 0;          // beginEdit and endEdit
    std::string programName = "Default";
    // Null plays an editor without a window.
    kvgui::CFrame* frame = nullptr;
};

// One editor's worth: the host side and its commands.
struct Instance {
    explicit Instance(kvgui::CFrame* frame) { host.frame = frame; }
    // Declared before commands, so it is built first and destroyed last; commands gets this one
    // object both as its port and as its view.
    FakeHost host;
    PresetCommands commands{host, host};
};

// Replaces the system dialog while it exists: records each request and
// answers with a confirmed path, or cancels.
class ScriptedDialog {
public:
    // A copy of the request's fields, so that a test can look at them after the runner has
    // returned.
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
        // The runner is shared by the whole process, and the lambda holds this object's address,
        // so the object must stay in scope for as long as a command may open a dialog.
        previous = kvgui::CNewFileSelector::setDialogRunner(
            [this](const kvgui::platform::FileDialogRequest& r, std::string& chosen) {
                calls.push_back({r.style, r.title, r.filters, r.defaultExtension,
                                 r.initialDirectory, r.defaultSaveName});
                // Here the bare name would mean the constructor's parameter, so this-> is needed
                // to reach the member. On a cancel the chosen path is left untouched.
                if (this->confirm)
                    chosen = answer;
                return this->confirm;
            });
    }
    // Puts back what was installed before. Overlapping dialogs must therefore end in reverse order
    // of creation, as locals of one scope do.
    ~ScriptedDialog() { kvgui::CNewFileSelector::setDialogRunner(std::move(previous)); }

    void expectOneCall(Style style, const char* title) const
    {
        // The ASSERT leaves only this function: calls[0] is not touched when no dialog came, and
        // the calling test runs on to its other checks.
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
    // A file that cannot be opened reads as an empty string, so comparing it with a preset fails
    // without a separate check for existence.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const fs::path& path, const std::string& content)
{
    // Creates the file or truncates an old one. The stream closes on return, so the content is
    // complete before a command or another program opens it.
    std::ofstream out(path, std::ios::binary);
    out << content;
}

// The eleven values a command applied, or why not.
void expectApplied(const FakeHost& host, const std::string& presetText)
{
    ParsedPreset expected;
    // The expected values come from the product's own parser, limits included. This helper
    // therefore checks how values reach the host, not how they are parsed;
    // LoadAndPasteLimitValuesToTheRange holds literal values against the parser.
    ASSERT_TRUE(parsePresetToApply(presetText, expected));
    // The count is exact, so the host must have seen one applying command since it was created.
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
    // Not recursive, and folders, links and pipes count as well, so a leftover of any kind shows
    // up. The set makes the comparison independent of directory order.
    for (const auto& e : fs::directory_iterator(dir))
        names.insert(e.path().filename().string());
    return names;
}

int regularFilesIn(const fs::path& dir)
{
    int n = 0;
    // Recursive, because pathOfLength nests folders; the folders themselves do not count.
    for (const auto& e : fs::recursive_directory_iterator(dir))
        n += e.is_regular_file() ? 1 : 0;
    return n;
}

class PresetCommandsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A failed ASSERT in SetUp skips the test body but still runs TearDown, which therefore
        // has to cope with members that were never set.
        ASSERT_TRUE(kvtest::xServerRunning()) << kvtest::xServerProblem();
        ASSERT_TRUE(kvtest::haveProgram("xclip")) << "xclip is not installed (Debian: xclip)";
        std::string pattern = (fs::temp_directory_path() / "kvpresets-XXXXXX").string();
        // mkdtemp replaces the X's in the buffer itself. dir is assigned only after success, so
        // TearDown removes nothing that was not created here.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        // The user's folders, apart from dir (whose files the tests count).
        std::string userPattern = (fs::temp_directory_path() / "kvuser-XXXXXX").string();
        ASSERT_NE(mkdtemp(userPattern.data()), nullptr);
        user = userPattern;
        // Only home is created. The data folder is left missing so that tests can see whether a
        // command creates it.
        fs::create_directory(user / "home");
        saveEnv("HOME", (user / "home").string().c_str());
        saveEnv("XDG_DATA_HOME", (user / "data").string().c_str());
        // The last folder is shared by all instances in the process; clearing it here and in
        // TearDown keeps one test's folder out of the next test's dialogs.
        PresetCommands::forgetLastFolder();
        frame = new kvgui::CFrame(kvgui::CRect(0, 0, 64, 64), nullptr, nullptr);
    }

    // Sets a variable for this test (null: unsets it); TearDown restores it.
    void saveEnv(const char* name, const char* value)
    {
        const char* old = std::getenv(name);
        // The old value is copied before the variable changes, because setenv may invalidate the
        // pointer getenv returned. Repeated calls for one name add further entries rather than
        // replacing the first.
        savedEnv.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }

    fs::path presets() const { return user / "data" / "Kestrovalin" / "presets"; }

    void TearDown() override
    {
        // Null when SetUp stopped early.
        if (frame) {
            // Every selector that remembered the frame has let it go again.
            EXPECT_EQ(frame->getNbReference(), 1);
            frame->forget();
        }
        PresetCommands::forgetLastFolder();
        // Backwards, because a name saved twice has its original value in the earlier entry: the
        // later entry restores the test's own value, then the earlier one restores the original.
        for (auto it = savedEnv.rbegin(); it != savedEnv.rend(); ++it) {
            if (it->second)
                setenv(it->first.c_str(), it->second->c_str(), 1);
            else
                unsetenv(it->first.c_str());
        }
        // With an error code remove_all does not throw, so a failure to delete one folder does not
        // keep the other from being removed.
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
        // A single name may hold 255 bytes at most, so length is built from folders of 181
        // characters, slash included. For 1000 characters with ".kvx" and a 21-character dir, 979
        // are missing; five folders leave 74, which is a slash, 69 f's and the suffix. Folders
        // from an earlier call are reused.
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
    // The rows differ in the file's content; applies says whether it must reach the host, and
    // autoGainBefore lets the calibration check tell an old setting from a loaded one.
    struct Case {
        const char* what;
        std::string content;
        bool applies;
        float autoGainBefore;
    };
    // Two rows outgrow the input field. With the excess behind the preset it still applies; with
    // 10000 spaces in front, the preset lies beyond the cut and nothing applies.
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
        inst.host.params[kv::kAutogain] = c.autoGainBefore;

        inst.commands.load();

        dialog.expectOneCall(Style::kOpen, kLoadTitle);
        EXPECT_STREQ(inst.commands.presetPath, file.c_str());
        // The field takes what was read even when it is no usable preset, cut to leave room for
        // the terminator.
        EXPECT_EQ(inst.commands.presetInput, c.content.substr(0, kPresetTextSize - 1));
        if (c.applies)
            expectApplied(inst.host, c.content);
        else
            EXPECT_TRUE(inst.host.automated.empty());
        EXPECT_TRUE(inst.host.messages.empty()); // LOAD never says anything
        // The setting that counts is the one after the command. The row that turns AutoGain off
        // starts at 1 and expects no calibration; the old version applies nothing, leaves it at 1
        // and expects one.
        EXPECT_EQ(inst.host.calibrations, inst.host.params[kv::kAutogain] > 0.5f ? 1 : 0);
        // The command must drop its selector when the dialog is done; TearDown checks the matching
        // reference on the frame.
        EXPECT_EQ(inst.commands.fileSelector, nullptr);
    }
}

TEST_F(PresetCommandsTest, LoadWithoutAReadableFileAppliesNothing)
{
    // The field holds kPresetPathSize - 1 characters and a terminator, so this path is one
    // character too long.
    const std::string tooLong = pathOfLength(kPresetPathSize, ".kvx");
    writeFile(tooLong, kExample);
    ASSERT_EQ(readFile(tooLong), kExample); // the file is there; only our field is too small
    // The three outcomes for presetPath: a cancel keeps the old path, a missing file still records
    // the chosen one, and a path that does not fit leaves the field empty.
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
        inst.host.params[kv::kAutogain] = c.autoGain;
        // Known content in both fields separates "left alone" from "cleared".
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
    // The last row shows that .kvx inside the name is enough to keep it as typed; it need not be
    // at the end.
    const Case cases[] = {
        {"bright", "bright.kvx"},
        {"x.kvx", "x.kvx"},
        {"old.kvx.txt", "old.kvx.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // Each row starts from an empty folder, because filesIn below must find this row's file
        // and nothing else.
        for (const auto& e : fs::directory_iterator(dir))
            fs::remove_all(e.path());
        // Puts foreign text on the clipboard first, so that the preset found there afterwards can
        // only come from this SAVE.
        ASSERT_TRUE(kvtest::xclipWrite("text from another program"));
        ScriptedDialog dialog(true, (dir / c.typed).string());
        Instance inst(frame);
        inst.host.setLive(kExampleValues);
        // Set after setLive, which would overwrite it. The saved text must then carry AutoGain on,
        // while calibrations stays at 0.
        inst.host.params[kv::kAutogain] = 1.0f; // SAVE never calibrates

        inst.commands.save();

        dialog.expectOneCall(Style::kSave, kSaveTitle);
        const std::string expected = exampleWithAutoGain();
        EXPECT_EQ(filesIn(dir), std::set<std::string>{c.written});
        EXPECT_EQ(readFile(dir / c.written), expected);
        EXPECT_EQ((dir / c.written).string(), inst.commands.presetPath);
        EXPECT_EQ(inst.commands.presetText, expected);
        // SAVE also replaces the clipboard, without a message.
        std::string clip;
        // Read by xclip, a separate process, so the text must really be available to other
        // programs.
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
        // True for the confirmed rows: the text goes to the clipboard even though the file cannot
        // be written. Only a cancel leaves the clipboard alone.
        bool clipboardReplaced;
    };
    fs::create_directory(dir / "folder.kvx");
    // The limit is 999 characters plus the terminator. These two have no extension, so the four
    // characters SAVE adds decide between fitting and overflowing.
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
        // The folders made by pathOfLength and folder.kvx are still there, so only regular files
        // are counted, at any depth.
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
        // Repeats SAVE's extension rule: the bare path of 995 characters grows by four, the other
        // already has its ending, and both come to 999.
        const std::string written = path.find(".kvx") == std::string::npos ? path + ".kvx" : path;
        EXPECT_EQ(written.size(), kPresetPathSize - 1);
        EXPECT_EQ(readFile(written), kExample);
        EXPECT_EQ(inst.commands.presetPath, written);
    }
}

TEST_F(PresetCommandsTest, SavedPresetLoadsAndPastesInAnotherInstance)
{
    // Fractions such as 0.333333f have no exact decimal form, and they are compared with EXPECT_EQ
    // below, so the text must carry enough digits to give back the identical float.
    const float values[kPresetParams] = {0.001f, 0.123456f, 0.999999f, 1.0f, 0.0f,  0.75f,
                                         0.333333f, 0.2f, 0.6f,     1.0f, 0.0123f};
    // Created before the saver, so that both are alive when it is destroyed.
    Instance loader(frame), paster(frame);
    {
        // Typed without the extension; the load below asks for shared.kvx, the name SAVE makes of
        // it.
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
    // isPresetButton is what run returns; the remaining fields count the effects the report must
    // have.
    struct Case {
        int tag;
        float value;
        bool isPresetButton;
        std::size_t dialogs;
        std::vector<std::string> messages;
        int calibrations;
    };
    // A value above 0.5 acts, so 0.75 does and 0.5 does not. A report that does nothing still
    // returns true for a preset button; the tags in the last three rows belong to none and return
    // false.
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
        // Cancels, so LOAD and SAVE get as far as their dialog without changing a file or the
        // clipboard. LOAD still calibrates, because AutoGain is on.
        ScriptedDialog dialog(false, "");
        Instance inst(frame);
        inst.host.params[kv::kAutogain] = 1.0f;
        std::string clipBefore;
        ASSERT_TRUE(kvtest::xclipRead(clipBefore));

        EXPECT_EQ(inst.commands.run(c.tag, c.value), c.isPresetButton);

        EXPECT_EQ(dialog.calls.size(), c.dialogs);
        EXPECT_EQ(inst.host.messages, c.messages);
        EXPECT_EQ(inst.host.calibrations, c.calibrations);
        std::string clipAfter;
        ASSERT_TRUE(kvtest::xclipRead(clipAfter));
        // A row without a message must leave the clipboard alone, the cancelled SAVE included.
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
    // Installed by hand, because this runner has to call back into the commands while the dialog
    // is up, which ScriptedDialog does not do.
    auto previous = kvgui::CNewFileSelector::setDialogRunner(
        [&](const kvgui::platform::FileDialogRequest&, std::string& chosen) {
            ++dialogs;
            // If this were carried out, it would open a dialog of its own, enter this runner again
            // and raise the count above 1.
            inst.commands.run(kSaveTag, 1.0f); // while this dialog is up
            chosen = file.string();
            return true;
        });
    inst.commands.load();
    // Restored before the checks, since the lambda refers to locals of this test.
    kvgui::CNewFileSelector::setDialogRunner(std::move(previous));
    EXPECT_EQ(dialogs, 1);
    // The outer LOAD must still finish as if nothing had interrupted it.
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
    // A literal, so a change in the length of the text is noticed even if kExample changes with
    // it.
    EXPECT_EQ(clip.size(), 222u);
    EXPECT_EQ(clip, kExample);
    EXPECT_EQ(inst.commands.presetText, kExample);
    EXPECT_EQ(inst.host.messages, std::vector<std::string>{kCopiedMessage});

    // With AutoGain on: still no calibration, and the text follows the values.
    inst.host.params[kv::kAutogain] = 1.0f;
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
        // COPY has to work with a null frame too.
        Instance inst(nullptr); // no window
        inst.host.setLive(kExampleValues);
        inst.commands.copy();
        EXPECT_EQ(inst.host.messages, std::vector<std::string>{kCopiedMessage});
    }
    std::string clip;
    ASSERT_TRUE(kvtest::xclipRead(clip));
    EXPECT_EQ(clip, kExample);
    // The pasting instance is created after the copying one is gone, so the text cannot come from
    // the object that made it.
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
        // Differs from pastes for a text that starts like a preset but cannot be used: it is taken
        // into the field, yet nothing is applied.
        bool inputTaken; // presetInput replaced
        float autoGainBefore;
    };
    // The two rows with digits in front fix the limit: a preset starting at offset 8 is accepted,
    // one at offset 9 is treated as unrelated text and leaves presetInput alone.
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
        inst.host.params[kv::kAutogain] = c.autoGainBefore;
        std::strcpy(inst.commands.presetInput, "previous");

        inst.commands.paste();

        // One message per PASTE, whichever way it ends.
        EXPECT_EQ(inst.host.messages,
                  std::vector<std::string>{c.pastes ? kPastedMessage : kPasteFailedMessage});
        if (c.pastes)
            expectApplied(inst.host, c.clip);
        else
            EXPECT_TRUE(inst.host.automated.empty());
        EXPECT_EQ(inst.commands.presetInput,
                  c.inputTaken ? c.clip.substr(0, kPresetTextSize - 1) : std::string("previous"));
        // As with LOAD, the check runs after a failure too: the unrelated text applies nothing,
        // but AutoGain was on, so one calibration is expected.
        EXPECT_EQ(inst.host.calibrations, inst.host.params[kv::kAutogain] > 0.5f ? 1 : 0);
    }
}

TEST_F(PresetCommandsTest, WithoutAClipboardCopyAndPasteSayTheyFailed)
{
    // Copied into a string, because the setenv below may invalidate the pointer from getenv.
    const std::string display = std::getenv("DISPLAY");
    setenv("DISPLAY", ":no-such-display", 1);
    Instance inst(frame);
    inst.host.setLive(kExampleValues);
    inst.host.params[kv::kAutogain] = 1.0f;
    inst.commands.copy();
    inst.commands.paste();
    // Put back before the checks; TearDown does not restore this variable, and later tests need
    // the display.
    setenv("DISPLAY", display.c_str(), 1);

    const std::vector<std::string> said{kCopyFailedMessage, kPasteFailedMessage};
    EXPECT_EQ(inst.host.messages, said);
    EXPECT_EQ(inst.commands.presetText, exampleWithAutoGain()); // produced all the same
    EXPECT_TRUE(inst.host.automated.empty());
    EXPECT_EQ(inst.host.calibrations, 1); // after the failed paste
}

TEST_F(PresetCommandsTest, LoadAndPasteLimitValuesToTheRange)
{
    // One value above the range and one below: 7 must arrive as 1.0 and -3e5 as 0.0.
    const std::string text = replaceAll(replaceAll(kExample, "InGain 0.5000000000", "InGain 7"),
                                        "OutGain 0.6999999881", "OutGain -3e5");
    const fs::path file = dir / "wild.kvx";
    writeFile(file, text);
    ASSERT_TRUE(kvtest::xclipWrite(text));
    Instance loader(frame), paster(frame);
    {
        ScriptedDialog dialog(true, file.string());
        loader.commands.load();
    }
    paster.commands.paste();
    for (const Instance* inst : {&loader, &paster}) {
        ASSERT_EQ(inst->host.automated.size(), static_cast<std::size_t>(kPresetParams));
        // What the host hears as automation, too.
        EXPECT_EQ(inst->host.automated[0], std::make_pair(0, 1.0f));
        EXPECT_EQ(inst->host.automated[1], std::make_pair(1, 0.0f));
        // A value already in range passes unchanged.
        EXPECT_EQ(inst->host.automated[2], std::make_pair(2, 0.25f));
    }
    // A number that is no value applies nothing.
    const std::string infinite = replaceAll(kExample, "InGain 0.5000000000",
                                            "InGain 0." + std::string(50, '0') + "1e99");
    writeFile(file, infinite);
    ASSERT_TRUE(kvtest::xclipWrite(infinite));
    Instance again(frame);
    {
        ScriptedDialog dialog(true, file.string());
        again.commands.load();
    }
    again.commands.paste();
    EXPECT_TRUE(again.host.automated.empty());
    // One message for two commands, since only PASTE reports the failure.
    EXPECT_EQ(again.host.messages, std::vector<std::string>{kPasteFailedMessage});
}

// A failing disk, simulated by a file-size limit: writes beyond it fail
// with EFBIG (SIGXFSZ ignored while it holds).
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &saved);
        // Ignored before the limit drops: by default the signal ends the process on the first
        // write past the limit.
        previous = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved;
        // Only the soft limit changes. An unprivileged process cannot raise a lowered hard limit
        // again, so the destructor could not undo that.
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        // The reverse order of the constructor: the limit goes up before the signal gets its old
        // handling back.
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previous);
    }

private:
    rlimit saved{};
    void (*previous)(int) = nullptr;
};

TEST_F(PresetCommandsTest, AFailedSaveLeavesTheFileAsItWas)
{
    const fs::path target = dir / "keep.kvx";
    // Both numbers have twelve characters, so the old file is as long as the new one and only its
    // content tells them apart.
    const std::string old = replaceAll(kExample, "0.5000000000", "0.1234567890");
    struct Case {
        const char* what;
        rlim_t sizeLimit; // RLIM_INFINITY: none
        bool fifo;        // the target is a named pipe
    };
    // The limits stop the write midway, at the first byte and at the last one. The pipe row has no
    // limit: there the target itself must be refused.
    const Case cases[] = {
        {"disk full after 100 bytes", 100, false},
        {"disk full at once", 0, false},
        {"disk full one byte short", kExample.size() - 1, false},
        {"a named pipe of that name", RLIM_INFINITY, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& e : fs::directory_iterator(dir))
            fs::remove_all(e.path());
        if (c.fifo)
            ASSERT_EQ(mkfifo(target.c_str(), 0644), 0);
        else
            writeFile(target, old);
        ScriptedDialog dialog(true, target.string());
        Instance inst(frame);
        inst.host.setLive(kExampleValues);
        {
            // Limits hold for the whole process, so this one covers the SAVE alone and is lifted
            // before the test does anything else with files.
            std::optional<FileSizeLimit> full;
            if (c.sizeLimit != RLIM_INFINITY)
                full.emplace(c.sizeLimit);
            inst.commands.save();
        }
        EXPECT_EQ(inst.host.messages, std::vector<std::string>{kSaveFailedMessage});
        EXPECT_EQ(filesIn(dir), std::set<std::string>{"keep.kvx"}); // no temporary file left
        if (c.fifo)
            EXPECT_TRUE(fs::is_fifo(target));
        else
            EXPECT_EQ(readFile(target), old);
    }
    // With room enough the same SAVE replaces the file whole, keeping its
    // permissions, and says nothing.
    for (const auto& e : fs::directory_iterator(dir))
        fs::remove_all(e.path());
    // Longer than the new text, so a file overwritten in place without being cut would keep a tail
    // of # signs.
    writeFile(target, old + std::string(5000, '#'));
    // 0640, unlike the 0644 a new file gets under the usual umask, so a replacement with default
    // permissions would show.
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    ScriptedDialog dialog(true, target.string());
    Instance inst(frame);
    inst.host.setLive(kExampleValues);
    {
        // Exactly the size of the preset: the limit stops only writes beyond it, so this is the
        // counterpart to the row that is one byte short.
        FileSizeLimit roomy(kExample.size());
        inst.commands.save();
    }
    EXPECT_TRUE(inst.host.messages.empty());
    EXPECT_EQ(readFile(target), kExample);
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(filesIn(dir), std::set<std::string>{"keep.kvx"});

    // Through a link, the file the link names is replaced and the link stays.
    const fs::path kept = dir / "kept";
    fs::create_directory(kept);
    writeFile(kept / "real.kvx", old);
    fs::create_symlink(kept / "real.kvx", dir / "link.kvx");
    // Takes over from dialog, which is still in scope; being declared later it is destroyed first
    // and hands the runner back.
    ScriptedDialog viaLink(true, (dir / "link.kvx").string());
    Instance other(frame);
    other.host.setLive(kExampleValues);
    other.commands.save();
    EXPECT_TRUE(other.host.messages.empty());
    EXPECT_TRUE(fs::is_symlink(dir / "link.kvx"));
    EXPECT_EQ(readFile(kept / "real.kvx"), kExample);
    // The link's target folder is checked separately, because a temporary file could have been
    // left there rather than in dir.
    EXPECT_EQ(filesIn(kept), std::set<std::string>{"real.kvx"});
}

TEST_F(PresetCommandsTest, LoadReadsRegularFilesOnlyAndNeverWaits)
{
    const fs::path pipe = dir / "pipe.kvx";
    // Opening a pipe for reading normally blocks until a writer opens it, which would freeze the
    // editor in LOAD.
    ASSERT_EQ(mkfifo(pipe.c_str(), 0644), 0);
    const fs::path folder = dir / "folder.kvx";
    fs::create_directory(folder);
    const fs::path link = dir / "link.kvx";
    writeFile(dir / "real.kvx", kExample);
    fs::create_symlink(dir / "real.kvx", link);
    struct Case {
        const char* what;
        std::string path;
        bool applies;
    };
    // The devices are not regular files either; /dev/zero would never reach an end. The link shows
    // that the kind of the file it leads to counts.
    const Case cases[] = {
        {"named pipe", pipe.string(), false},
        {"folder", folder.string(), false},
        {"device of endless zeros", "/dev/zero", false},
        {"terminal device", "/dev/tty", false},
        {"link to a preset file", link.string(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Should LOAD ever wait for the pipe's writer, this writer frees it
        // (and the test fails) instead of the test hanging.
        std::atomic<bool> done{false};
        std::atomic<bool> rescued{false};
        std::thread watchdog([&] {
            // 200 waits of 50 ms give LOAD ten seconds before the rescue.
            for (int i = 0; i < 200 && !done; ++i)
                usleep(50 * 1000);
            if (!done && c.path == pipe.string()) {
                // With O_NONBLOCK this open succeeds only if someone has the pipe open for
                // reading, so rescued becomes true only when LOAD really hangs on it. Closing at
                // once then gives the reader an end of file.
                int fd = open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0) {
                    rescued = true;
                    close(fd);
                }
            }
        });
        ScriptedDialog dialog(true, c.path);
        Instance inst(frame);
        std::strcpy(inst.commands.presetInput, "previous");
        inst.commands.load();
        // Set before the join, which would otherwise wait out the watchdog's ten seconds in each
        // row.
        done = true;
        watchdog.join();
        EXPECT_FALSE(rescued) << "LOAD waited for a writer of the pipe";
        if (c.applies) {
            expectApplied(inst.host, kExample);
        } else {
            EXPECT_TRUE(inst.host.automated.empty());
            EXPECT_STREQ(inst.commands.presetInput, "previous");
        }
        // The chosen path is recorded even when the file is refused.
        EXPECT_STREQ(inst.commands.presetPath, c.path.c_str());
    }
}

TEST_F(PresetCommandsTest, WithoutADialogProgramLoadAndSaveSayWhatToInstall)
{
    // An empty runner takes the scripted dialogs out of the way, so the commands look for a real
    // program on PATH.
    auto previous = kvgui::CNewFileSelector::setDialogRunner({}); // the system's dialog
    ASSERT_TRUE(kvtest::xclipWrite("text from another program"));
    // Kept apart from savedEnv, because xclip has to be found again before TearDown runs.
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
    saveEnv("PATH", dir.c_str()); // holds neither zenity nor kdialog
    Instance inst(frame);
    inst.host.setLive(kExampleValues);
    inst.host.params[kv::kAutogain] = 1.0f;
    // The tag is a preset button's, so run returns true although no dialog could open.
    EXPECT_TRUE(inst.commands.run(kLoadTag, 1.0f));
    EXPECT_TRUE(inst.commands.run(kSaveTag, 1.0f));
    kvgui::CNewFileSelector::setDialogRunner(std::move(previous));

    const std::vector<std::string> said{kNoDialogMessage, kNoDialogMessage};
    EXPECT_EQ(inst.host.messages, said);
    EXPECT_TRUE(inst.host.automated.empty());
    // AutoGain is on, yet LOAD does not calibrate here, unlike after a cancelled dialog.
    EXPECT_EQ(inst.host.calibrations, 0);
    EXPECT_EQ(inst.commands.fileSelector, nullptr);
    EXPECT_EQ(regularFilesIn(dir), 0);
    EXPECT_FALSE(fs::exists(user / "data")); // nothing created either
    setenv("PATH", path.c_str(), 1); // for xclip
    std::string clip;
    ASSERT_TRUE(kvtest::xclipRead(clip));
    EXPECT_EQ(clip, "text from another program");
}

TEST_F(PresetCommandsTest, ThePresetsFolderIsBelowTheDataHome)
{
    const fs::path home = user / "home";
    struct Case {
        const char* xdgDataHome; // null: unset
        fs::path folder;
    };
    // A trailing slash must not be doubled. Unset, empty and relative values all fall back to
    // .local/share below HOME.
    const Case cases[] = {
        {"/srv/me/data", "/srv/me/data/Kestrovalin/presets"},
        {"/srv/me/data/", "/srv/me/data/Kestrovalin/presets"},
        {nullptr, home / ".local/share/Kestrovalin/presets"},
        {"", home / ".local/share/Kestrovalin/presets"},
        {"relative/data", home / ".local/share/Kestrovalin/presets"}, // not a valid XDG path
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xdgDataHome ? c.xdgDataHome : "(unset)");
        // Adds an entry per row; TearDown unwinds them in reverse to the value from before the
        // test.
        saveEnv("XDG_DATA_HOME", c.xdgDataHome);
        // Compared as strings, because path comparison would overlook a doubled slash. Only the
        // name is computed, so the folders need not exist.
        EXPECT_EQ(PresetCommands::presetsFolder(), c.folder.string());
    }
}

TEST_F(PresetCommandsTest, DialogsStartInTheLastFolderElseThePresetsFolder)
{
    const fs::path home = user / "home";
    const fs::path elsewhere = dir / "elsewhere";
    fs::create_directory(elsewhere);
    // Two instances, because the last folder is common to both while the proposed file name
    // belongs to each one.
    Instance first(frame), second(frame);
    first.host.setLive(kExampleValues);
    // The colon, the slash and the question mark each become an underscore in the proposed name;
    // the spaces stay.
    first.host.programName = "Bus: Drums/Loud?";
    second.host.programName = "...";

    // Before any SAVE there is no presets folder: LOAD opens at home and
    // creates nothing.
    {
        ScriptedDialog dialog(false, "");
        first.commands.load();
        ASSERT_EQ(dialog.calls.size(), 1u);
        EXPECT_EQ(dialog.calls[0].initialDirectory, home.string());
        EXPECT_FALSE(fs::exists(user / "data"));
    }
    // The first SAVE creates the presets folder, opens there and proposes
    // a name made from the program name; a cancelled SAVE says nothing.
    {
        ScriptedDialog dialog(false, "");
        first.commands.save();
        ASSERT_EQ(dialog.calls.size(), 1u);
        EXPECT_EQ(dialog.calls[0].initialDirectory, presets().string());
        EXPECT_EQ(dialog.calls[0].defaultSaveName, "Bus_ Drums_Loud_.kvx");
        EXPECT_TRUE(fs::is_directory(presets()));
        EXPECT_TRUE(first.host.messages.empty());
    }
    // A program name with nothing usable: the product's name.
    {
        ScriptedDialog dialog(true, (presets() / "kept").string());
        second.commands.save();
        ASSERT_EQ(dialog.calls.size(), 1u);
        EXPECT_EQ(dialog.calls[0].defaultSaveName, "Kestrovalin.kvx");
        EXPECT_TRUE(fs::is_regular_file(presets() / "kept.kvx"));
    }
    // Both now open where that SAVE went, and each instance proposes the
    // name it last used.
    {
        ScriptedDialog dialog(true, (elsewhere / "moved.kvx").string());
        first.commands.save();
        ASSERT_EQ(dialog.calls.size(), 1u);
        EXPECT_EQ(dialog.calls[0].initialDirectory, presets().string());
        // Still made from the program name, since this instance's earlier SAVE was cancelled and
        // left no file name to propose.
        EXPECT_EQ(dialog.calls[0].defaultSaveName, "Bus_ Drums_Loud_.kvx");
        EXPECT_EQ(readFile(elsewhere / "moved.kvx"), kExample);
    }
    {
        ScriptedDialog dialog(true, (elsewhere / "moved.kvx").string());
        second.commands.load();
        ASSERT_EQ(dialog.calls.size(), 1u);
        EXPECT_EQ(dialog.calls[0].initialDirectory, elsewhere.string()); // the other instance's SAVE
        expectApplied(second.host, kExample);
    }
    {
        ScriptedDialog dialog(false, "");
        // Both commands run under one dialog, so calls[0] belongs to second and calls[1] to first.
        second.commands.save();
        first.commands.save();
        ASSERT_EQ(dialog.calls.size(), 2u);
        EXPECT_EQ(dialog.calls[0].initialDirectory, elsewhere.string());
        EXPECT_EQ(dialog.calls[0].defaultSaveName, "moved.kvx"); // what it loaded
        EXPECT_EQ(dialog.calls[1].defaultSaveName, "moved.kvx"); // what it saved
    }
    // A last folder that has gone since: back to the presets folder.
    fs::remove_all(elsewhere);
    {
        ScriptedDialog dialog(false, "");
        first.commands.load();
        ASSERT_EQ(dialog.calls.size(), 1u);
        EXPECT_EQ(dialog.calls[0].initialDirectory, presets().string());
    }
}

// The system dialog's argument vectors, as a fake zenity or kdialog on PATH
// receives them: one argument a line in a log, its answer from the test.
class FakeDialogProgram {
public:
    FakeDialogProgram(const fs::path& bin, const char* name, const fs::path& log) : log(log)
    {
        fs::create_directories(bin);
        const fs::path script = bin / name;
        // The script appends its arguments line by line and ends each run with ===. An empty
        // answer exits with 1, as a cancelled dialog does; otherwise the answer is printed as the
        // chosen path.
        writeFile(script, "#!/bin/sh\n"
                          "printf '%s\\n' \"$@\" >> \"$KV_FAKE_DIALOG_LOG\"\n"
                          "printf '===\\n' >> \"$KV_FAKE_DIALOG_LOG\"\n"
                          "[ -n \"$KV_FAKE_DIALOG_ANSWER\" ] || exit 1\n"
                          "printf '%s\\n' \"$KV_FAKE_DIALOG_ANSWER\"\n");
        fs::permissions(script, fs::perms::owner_all);
    }
    // The argument vectors of each run so far (program name not included).
    std::vector<std::vector<std::string>> runs() const
    {
        // Starts with one open vector, and each === opens the next. The vector left open after the
        // last marker is dropped at the end, so an empty log gives no runs.
        std::vector<std::vector<std::string>> all(1);
        std::istringstream in(readFile(log));
        for (std::string line; std::getline(in, line);) {
            if (line == "===")
                all.emplace_back();
            else
                all.back().push_back(line);
        }
        all.pop_back();
        return all;
    }
    fs::path log;
};

TEST_F(PresetCommandsTest, ZenityAndKdialogGetTheFolderAndName)
{
    auto previous = kvgui::CNewFileSelector::setDialogRunner({}); // the system's dialog
    const fs::path bin = user / "bin";
    const fs::path log = user / "dialog.log";
    // Nothing but bin is searched, so an installed dialog program cannot step in. The script names
    // /bin/sh in full and uses only what the shell has built in.
    saveEnv("PATH", bin.c_str());
    saveEnv("KV_FAKE_DIALOG_LOG", log.c_str());
    saveEnv("KV_FAKE_DIALOG_ANSWER", (dir / "first").c_str());
    const std::string filter = "--file-filter=Kestrovalin (*.kvx) | *.kvx";
    {
        FakeDialogProgram zenity(bin, "zenity", log);
        Instance inst(frame);
        inst.host.setLive(kExampleValues);
        inst.host.programName = "Lead vox";
        inst.commands.save();
        // Plain setenv is enough: saveEnv has already stored the value from before the test.
        setenv("KV_FAKE_DIALOG_ANSWER", "", 1); // cancel
        inst.commands.load();
        EXPECT_EQ(readFile(dir / "first.kvx"), kExample);
        EXPECT_TRUE(inst.host.messages.empty());
        // SAVE passes a whole file path, LOAD a folder with a trailing slash, which marks it as a
        // folder to open in. That folder is dir, because the SAVE before it went there.
        const std::vector<std::vector<std::string>> expected{
            {"--file-selection", "--title=" + std::string(kSaveTitle), "--save",
             "--confirm-overwrite", "--filename=" + (presets() / "Lead vox.kvx").string(), filter},
            {"--file-selection", "--title=" + std::string(kLoadTitle),
             "--filename=" + dir.string() + "/", filter},
        };
        EXPECT_EQ(zenity.runs(), expected);
    }
    // Removed so that the second half finds kdialog alone; the log goes too, so that runs()
    // returns kdialog's calls only.
    fs::remove(bin / "zenity");
    fs::remove(log);
    {
        FakeDialogProgram kdialog(bin, "kdialog", log);
        setenv("KV_FAKE_DIALOG_ANSWER", (dir / "first.kvx").c_str(), 1);
        Instance inst(frame);
        inst.commands.load();
        expectApplied(inst.host, kExample);
        setenv("KV_FAKE_DIALOG_ANSWER", "", 1);
        inst.commands.save();
        // The new instance starts in dir, the last folder set by the earlier one, and SAVE then
        // proposes first.kvx, the file it has just loaded.
        const std::vector<std::vector<std::string>> expected{
            {"--title", kLoadTitle, "--getopenfilename", dir.string() + "/", "Kestrovalin (*.kvx)"},
            {"--title", kSaveTitle, "--getsavefilename", (dir / "first.kvx").string(),
             "Kestrovalin (*.kvx)"},
        };
        EXPECT_EQ(kdialog.runs(), expected);
    }
    kvgui::CNewFileSelector::setDialogRunner(std::move(previous));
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
    // save() does not return until the dialog is closed, so the keys must come from a second
    // thread. Inside this test the name user hides the fixture's folder.
    std::thread user([&] {
        using Clock = std::chrono::steady_clock;
        const auto deadline = Clock::now() + std::chrono::seconds(40);
        std::string window;
        while (!finished && Clock::now() < deadline) {
            if (window.empty()) {
                std::string found;
                kvtest::runProgram({"xdotool", "search", "--onlyvisible", "--name", kSaveTitle}, "",
                                   &found, 2000);
                // The search may print several window ids, one a line; the first is used. Empty
                // means the dialog is not up yet, so the loop tries again after 50 ms.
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
        // Past the 40 seconds the dialog is ended from here, which lets save() return and the test
        // fail instead of hanging.
        if (!finished) // never leave a dialog behind
            for (int pid : kvtest::childProcesses("zenity"))
                kill(pid, SIGTERM);
    });
    Instance inst(frame);
    inst.host.setLive(kExampleValues);
    inst.commands.save();
    // Tells the thread to stop typing; it must be joined before the test returns, as destroying a
    // running std::thread ends the program.
    finished = true;
    user.join();
    kvgui::CNewFileSelector::setDialogRunner(std::move(previous));

    EXPECT_EQ(readFile(typed + ".kvx"), kExample);
    EXPECT_EQ(inst.commands.presetPath, typed + ".kvx");
    EXPECT_EQ(filesIn(dir), std::set<std::string>{"bright.kvx"});
    EXPECT_TRUE(inst.host.messages.empty());
}

} // namespace
