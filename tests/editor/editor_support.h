#pragma once
// A real effect object (the shell's Controlsgui, with the real artwork and
// its own editor) whose meter record tests set by hand, recorded by the
// test host, plus a clock tests drive.
#include "editor/controlsgui_editor.h"
#include "shell/controlsgui.h"
#include "editor/vst_editor.h"
#include "vst2/host.h"

#include <cstdint>
#include <memory>

namespace edtest {

class MeteredEffect : public kv::Controlsgui {
public:
    explicit MeteredEffect(audioMasterCallback master) : kv::Controlsgui(master) {}
    float getGainReductionLeft() override { return grLeft; }
    float getGainReductionRight() override { return grRight; }
    float getInputLevel() override { return input; }
    float getOutputLevel() override { return output; }

    float grLeft = 0, grRight = 0, input = 0, output = 0;
};

// A MeteredEffect reporting to `host`; deleting it deletes the editor.
std::unique_ptr<MeteredEffect> makeEffect(vst2host::Host& host);
kv::ControlsguiEditor* editorOf(kv::Controlsgui& effect);

// The kit's clock, set by the test (installed while an object lives).
class TestClock {
public:
    TestClock();
    ~TestClock();
    static void set(std::uint32_t ms);
    static void advance(std::uint32_t ms);
    static std::uint32_t now();
};

} // namespace edtest
