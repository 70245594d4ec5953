// Host automation on an audio thread while the GUI thread opens, idles,
// edits and closes the editor: no view may be touched off the GUI thread.
// Meant to run under ThreadSanitizer (-DKV_SANITIZE=thread), where any
// such access is reported; it also checks the end state in any build.
#include "editor_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

TEST(EditorThreads, AutomationAgainstOpenIdleClose)
{
    vst2host::Host host;
    auto effect = edtest::makeEffect(host);
    kv::ControlsguiEditor* editor = edtest::editorOf(*effect);
    ASSERT_NE(editor, nullptr);

    std::atomic<bool> done{false};
    std::atomic<int> automationRounds{0};
    // The host's audio thread: automation playback and blocks.
    std::thread audio([&] {
        std::vector<float> l(64, 0.1f), r(64, 0.1f), ol(64), orr(64);
        float* in[2] = {l.data(), r.data()};
        float* out[2] = {ol.data(), orr.data()};
        int n = 0;
        while (!done.load()) {
            for (int i = 0; i < 11; ++i)
                effect->setParameter(i, static_cast<float>((n + i) % 10) / 10.0f);
            effect->processReplacing(in, out, 64);
            ++n;
            automationRounds.store(n);
        }
    });

    // The host's GUI thread, which is not the one that created the effect.
    std::thread gui([&] {
        for (int cycle = 0; cycle < 150; ++cycle) {
            ASSERT_TRUE(editor->open(nullptr));
            for (int k = 0; k < 3; ++k) {
                editor->idle();
                if (kvgui::CControl* c = editor->controlForParameter(k + 2)) {
                    c->setValue(0.5f);
                    editor->valueChanged(c); // the user moves a knob meanwhile
                }
            }
            editor->close();
            editor->idle(); // hosts idle closed editors too
        }
    });
    gui.join();
    // Let the audio thread run a little more with the editor closed.
    const int rounds = automationRounds.load();
    while (automationRounds.load() < rounds + 10)
        std::this_thread::yield();
    done.store(true);
    audio.join();

    // Opened again on this thread, the controls show the last values.
    ASSERT_TRUE(editor->open(nullptr));
    for (int i = 0; i < 11; ++i)
        EXPECT_FLOAT_EQ(editor->controlForParameter(i)->getValue(),
                        std::min(1.0f, effect->getParameter(i)))
            << i;
    editor->close();
}

} // namespace
