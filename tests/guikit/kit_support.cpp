/*
 * Generates PNG strips with cairo, keeps them in a mutex-guarded map by id, and serves them to the
 * kit through a provider callback. A small effect holds four parameters, and its editor shows them
 * with kit controls. A parameter change runs from the effect into the open editor's controls,
 * while a user's change is logged and sent back as automation, except for tag 2. The control
 * pointers are set only between open and close, so code that uses them must cope with null.
 */
#include "kit_support.h"

namespace kittest {

namespace {

cairo_status_t appendBytes(void* closure, const unsigned char* data, unsigned int length)
{
    auto* out = static_cast<std::vector<unsigned char>*>(closure);
    out->insert(out->end(), data, data + length);
    return CAIRO_STATUS_SUCCESS;
}

// A function-local static is built on first use, so registration works whatever order the
// program's static objects start in.
std::mutex& resourceMutex()
{
    static std::mutex m;
    return m;
}

// Node-based, so the bytes of a registered id never move.
std::map<int, std::vector<unsigned char>>& resources()
{
    static std::map<int, std::vector<unsigned char>> r;
    return r;
}

// The lock covers only the lookup, yet the returned pointer stays good because entries are neither
// erased nor replaced here. An unknown id gives an empty result.
CResourceData testProvider(int32 id)
{
    std::lock_guard<std::mutex> lock(resourceMutex());
    auto it = resources().find(id);
    if (it == resources().end())
        return {};
    return {it->second.data(), it->second.size()};
}

CColor buttonColour(int frame) { return frame == 0 ? MakeCColor(200, 0, 0) : MakeCColor(0, 200, 0); }

} // namespace

CColor stripColour(int frame)
{
    // Frame 4 gives (14, 246, 148). Neighbouring frames differ by 37 in blue modulo 256, far more
    // than the tolerance used when pixels are compared.
    return MakeCColor(static_cast<std::uint8_t>(10 + frame), static_cast<std::uint8_t>(250 - frame),
                      static_cast<std::uint8_t>((frame * 37) % 256));
}

std::vector<unsigned char> makeStrip(int w, int h, int frames, CColor (*colourOf)(int))
{
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h * frames);
    cairo_t* cr = cairo_create(s);
    for (int i = 0; i < frames; ++i) {
        CColor c = colourOf(i);
        cairo_set_source_rgb(cr, c.red / 255.0, c.green / 255.0, c.blue / 255.0);
        // Frames are stacked downwards, so frame i covers rows i * h up to (i + 1) * h.
        cairo_rectangle(cr, 0, i * h, w, h);
        cairo_fill(cr);
    }
    cairo_destroy(cr);
    std::vector<unsigned char> png;
    cairo_surface_write_to_png_stream(s, appendBytes, &png);
    cairo_surface_destroy(s);
    return png;
}

void addResource(int id, std::vector<unsigned char> bytes)
{
    std::lock_guard<std::mutex> lock(resourceMutex());
    resources().emplace(id, std::move(bytes)); // an id keeps its first bytes
}

void useTestResources()
{
    setResourceProvider(testProvider);
    addResource(TestEditor::kStripId,
                makeStrip(TestEditor::kStripW, TestEditor::kStripH, TestEditor::kFrames, stripColour));
    addResource(TestEditor::kButtonId, makeStrip(30, 20, 2, buttonColour));
}

TestEffect::TestEffect(audioMasterCallback master) : AudioEffectX(master, 1, 4)
{
    new TestEditor(this); // attaches itself
}

void TestEffect::setParameter(VstInt32 index, float value)
{
    if (index < 0 || index >= 4)
        return;
    // Stored before the editor is told, because the editor ignores the value it is passed and
    // reads it back through getParameter.
    params[index] = value;
    if (editor)
        editor->setParameter(index, value);
}

float TestEffect::getParameter(VstInt32 index)
{
    return index >= 0 && index < 4 ? params[index] : 0.0f;
}

TestEditor::TestEditor(TestEffect* effect) : AEffGUIEditor(effect)
{
    rect = ERect{0, 0, kEditorHeight, kEditorWidth};
    kvgui::setKnobMode(CKnobBase::kLinearMode);
}

bool TestEditor::open(void* ptr)
{
    AEffGUIEditor::open(ptr);
    ++opens;
    auto* f = new CFrame(CRect(0, 0, kEditorWidth, kEditorHeight), ptr, this);
    f->setBackgroundColor(MakeCColor(30, 30, 30));

    auto* strip = new CBitmap(kStripId);
    knob = new CAnimKnob(CRect(20, 20, 20 + kStripW, 20 + kStripH), this, 0, kFrames, kStripH, strip);
    // Starting values are pulled from the effect, since changes made while the editor was closed
    // reached no control.
    knob->setValue(effect->getParameter(0));
    f->addView(knob);
    strip->forget();

    auto* buttonStrip = new CBitmap(kButtonId);
    onOff = new COnOffButton(CRect(80, 20, 110, 40), this, 1, buttonStrip);
    onOff->setValue(effect->getParameter(1));
    onOff->setDefaultValue(0);
    f->addView(onOff);
    buttonStrip->forget();

    kick = new CTextButton(CRect(20, 70, 80, 90), this, 2, "LOAD", CTextButton::kKickStyle);
    kick->setTextColor(MakeCColor(220, 220, 220));
    kick->setTextColorHighlighted(kBlackCColor);
    kick->setGradient(nullptr);
    kick->setGradientHighlighted(nullptr);
    kick->setFrameColor(kTransparentCColor);
    kick->setFrameColorHighlighted(kTransparentCColor);
    f->addView(kick);

    vectorKnob = new CKnob(CRect(100, 70, 124, 94), this, 3, nullptr, nullptr);
    vectorKnob->setValue(effect->getParameter(3));
    f->addView(vectorKnob);

    // Published last, so setParameter returns early until all the controls exist.
    frame = f;
    return true;
}

void TestEditor::close()
{
    // The members are cleared before the frame goes, because forgetting it destroys the controls
    // they point to.
    CFrame* f = frame;
    frame = nullptr;
    knob = nullptr;
    onOff = nullptr;
    kick = nullptr;
    vectorKnob = nullptr;
    if (f)
        f->forget();
    AEffGUIEditor::close();
}

void TestEditor::setParameter(VstInt32 index, float)
{
    if (!frame)
        return;
    // Tag 2 has no entry here: the kick button's state is not driven by its parameter.
    CControl* c = index == 0 ? static_cast<CControl*>(knob)
                : index == 1 ? static_cast<CControl*>(onOff)
                : index == 3 ? static_cast<CControl*>(vectorKnob)
                             : nullptr;
    if (c)
        c->setValue(effect->getParameter(index));
}

void TestEditor::valueChanged(CControl* control)
{
    reports.push_back({control->getTag(), control->getValue()});
    if (control->getTag() != 2)
        effect->setParameterAutomated(control->getTag(), control->getValue());
    // Runs last, so the callback already finds the new report in the list.
    if (onReport)
        onReport(control->getTag());
}

AEffect* testEntry(audioMasterCallback master)
{
    auto* effect = new TestEffect(master);
    return effect->getAeffect();
}

TestEffect* effectOf(AEffect* e) { return static_cast<TestEffect*>(e->object); }
TestEditor* editorOf(AEffect* e) { return static_cast<TestEditor*>(effectOf(e)->getEditor()); }

// Each pair is the opcode and then the parameter index, in logged order, so a test can check how
// begin, automate and end nest.
std::vector<std::pair<VstInt32, VstInt32>> editCalls(const vst2host::Host& host)
{
    std::vector<std::pair<VstInt32, VstInt32>> out;
    for (const vst2host::HostCall& c : host.calls())
        if (c.opcode == audioMasterBeginEdit || c.opcode == audioMasterEndEdit ||
            c.opcode == audioMasterAutomate)
            out.emplace_back(c.opcode, c.index);
    return out;
}

} // namespace kittest
