/*
 * Ties effects to a test host by raw pointer and drives the kit's clock from a settable counter.
 */
#include "editor_support.h"

#include <atomic>

namespace edtest {

namespace {
// Outlives each TestClock and isn't reset, so later tests start from the last time set.
std::atomic<std::uint32_t> clockMs{100000};
std::uint32_t readClock() { return clockMs.load(); }
} // namespace

std::unique_ptr<MeteredEffect> makeEffect(vst2host::Host& host)
{
    auto effect = std::make_unique<MeteredEffect>(&vst2host::Host::callback);
    // Stored after construction, so callbacks made by the constructor come before it.
    effect->getAeffect()->resvd1 = reinterpret_cast<VstIntPtr>(&host);
    return effect;
}

kv::ControlsguiEditor* editorOf(kv::Controlsgui& effect)
{
    auto* binding = static_cast<kv::VstEditor*>(effect.getEditor());
    return binding ? &binding->editor() : nullptr;
}

TestClock::TestClock() { kvgui::setTickSource(readClock); }
TestClock::~TestClock() { kvgui::setTickSource(nullptr); }
void TestClock::set(std::uint32_t ms) { clockMs.store(ms); }
void TestClock::advance(std::uint32_t ms) { clockMs.fetch_add(ms); }
std::uint32_t TestClock::now() { return clockMs.load(); }

} // namespace edtest
