#include "editor/controlsgui_editor.h"

#include "base/text.h"
#include "editor/image_prefetch.h"
#include "editor/sidechain_lever.h"
#include "editor/vector_views.h"
#include "shell/identity.h"
#include "base/params.h"
#include "resources/panel_layout.h"
#ifdef KV_EMBEDDED_IMAGES
#include "resources/resources.h"
#endif

#include <cmath>

namespace kv {

using namespace kvgui;

namespace {

constexpr int32 kLinearKnobMode = 2;
constexpr uint32_t kAllParameterBits = (1u << kNumLiveParams) - 1;

// A switch's strip has a frame for each of its parameter's positions.
static_assert(panel::imageFormat(panel::kSidechain.imageId).frames ==
              kParamTable[kSidechain].range.positions);
static_assert(panel::imageFormat(panel::kPower.imageId).frames == kParamTable[kPower].range.positions);
static_assert(panel::imageFormat(panel::kAutogain.imageId).frames ==
              kParamTable[kAutogain].range.positions);

// Fonts shared by every editor of the process, released when the library
// is unloaded (every view that used them is gone by then).
struct EditorFonts {
    EditorFonts() = default;
    EditorFonts(const EditorFonts&) = delete;
    EditorFonts& operator=(const EditorFonts&) = delete;
    ~EditorFonts()
    {
        verdana11->forget();
        verdana12->forget();
        verdana28->forget();
    }
    CFontDesc* verdana11 = new CFontDesc("Verdana", 11, kNormalFace);
    CFontDesc* verdana12 = new CFontDesc("Verdana", 12, kNormalFace);
    CFontDesc* verdana28 = new CFontDesc("Verdana", 28, kNormalFace);
};

const EditorFonts& fonts()
{
    static const EditorFonts instance;
    return instance;
}

CRect toRect(const panel::Rect& r) { return CRect(r.l, r.t, r.r, r.b); }

#ifdef KV_EMBEDDED_IMAGES
// The panel images linked into the library, handed to the kit by id.
CResourceData embeddedImage(int32 id)
{
    const ResourceBlob blob = findResource(id);
    return {blob.data, static_cast<std::size_t>(blob.size)};
}
#endif

// Tells the kit where the panel images are before any bitmap is made. Where
// they are not linked in (Windows), the kit finds them among the module's
// resources.
void registerPanelImages()
{
#ifdef KV_EMBEDDED_IMAGES
    registerResources(&embeddedImage);
#endif
}

void styleLabel(CTextLabel* label, CFontDesc* font, const CColor& color, CHoriTxtAlign align)
{
    label->setFont(font);
    label->setFontColor(color);
    label->setBackColor(kTransparentCColor);
    label->setFrameColor(kTransparentCColor);
    label->setHoriAlign(align);
}

} // namespace

// The effect's meter record and Volume parameter as the calibration sees
// them; the record is read once per refresh.
class ControlsguiEditor::Meters : public MeterIo {
public:
    explicit Meters(ControlsguiEditor& editor) : editor(editor), record(editor.effect.meters()) {}

    float gainReductionLeft() override { return record.gainReductionLeft; }
    float gainReductionRight() override { return record.gainReductionRight; }
    float inputLevel() override { return record.inputLevel; }
    float outputLevel() override { return record.outputLevel; }
    void setLeftMeter(float value) override { show(editor.leftMeter, value); }
    void setRightMeter(float value) override { show(editor.rightMeter, value); }
    float volume() override { return editor.effect.getParameter(kVolume); }
    void setVolume(float value) override { editor.effect.setParameterAutomated(kVolume, value); }

private:
    // The meter redraws only when the needle shows another frame.
    static void show(CAnimKnob* meter, float value)
    {
        if (meter)
            meter->setValue(value);
    }
    ControlsguiEditor& editor;
    const MeterRecord record;
};

ControlsguiEditor::ControlsguiEditor(EffectPort& effect) : effect(effect)
{
    registerPanelImages();
    retainPanelImagePrefetch(); // no decode yet: that waits for the first open
    backgroundBitmap = new CBitmap(panel::kBackgroundImage);
    if (backgroundBitmap->isLoaded()) {
        width = static_cast<int>(backgroundBitmap->getWidth());
        height = static_cast<int>(backgroundBitmap->getHeight());
    }
    kvgui::setKnobMode(kLinearKnobMode);
}

ControlsguiEditor::~ControlsguiEditor()
{
    if (frame)
        close();
    if (backgroundBitmap) {
        backgroundBitmap->forget();
        backgroundBitmap = nullptr;
    }
    releasePanelImagePrefetch();
}

bool ControlsguiEditor::onGuiThread() const
{
    return std::this_thread::get_id() == guiThread.load(std::memory_order_acquire);
}

bool ControlsguiEditor::open(void* ptr)
{
    // A host may open twice: the first window goes first.
    if (frame)
        close();
    systemWindow = ptr;
    startPanelImagePrefetch();
    guiThread.store(std::this_thread::get_id(), std::memory_order_release);
    // Every control starts from the current values; what other threads set
    // from here on is marked again and applied by idle.
    pendingParameters.exchange(0, std::memory_order_acq_rel);

    CRect size(0, 0, width, height);
    auto* newFrame = new CFrame(size, ptr, this);
    newFrame->setBackgroundColor(MakeCColor(30, 30, 30, 255));
    newFrame->setBackground(backgroundBitmap);
    frameSize = newFrame->getViewSize();
    buildViews(newFrame);
    frame = newFrame; // only now is the editor open
    return true;
}

void ControlsguiEditor::buildViews(CFrame* target)
{
    const EditorFonts& f = fonts();

    auto cornerPanel = [&](const CRect& r, int32 tag, int32 style, float fraction) {
        auto* p = new RoruVavo_StaticVectorImage(r, this, tag, nullptr, CPoint(0, 0));
        p->shapeStyle = style;
        p->curveFraction = fraction;
        target->addView(p);
        return p;
    };
    panelTopLeft = cornerPanel(toRect(panel::kPanelTopLeft), kPanelTopLeftTag, 0, 0.25f);
    panelBottomRight = cornerPanel(toRect(panel::kPanelBottomRight), kPanelBottomRightTag, 4, 0.18f);
    panelBottomLeft = cornerPanel(toRect(panel::kPanelBottomLeft), kPanelBottomLeftTag, 3, 0.25f);
    panelTopRight = cornerPanel(toRect(panel::kPanelTopRight), kPanelTopRightTag, 1, 0.15f);

    copyText(titleText, sizeof titleText, kProductName);
    copyText(webText, sizeof webText, kMakerWeb);
    copyText(makerText, sizeof makerText, kMakerName);
    copyText(dryWetText, sizeof dryWetText, "dry/wet balance");
    copyText(readoutText, sizeof readoutText, "---");

    auto label = [&](const CRect& r, const char* text, CFontDesc* font, const CColor& color,
                     CHoriTxtAlign align) {
        auto* l = new CTextLabel(r, text, nullptr, 0);
        styleLabel(l, font, color, align);
        target->addView(l);
        return l;
    };
    const CColor light = MakeCColor(220, 220, 220, 255);
    titleLabel = label(toRect(panel::kTitle), titleText, f.verdana28, MakeCColor(255, 199, 4, 255),
                       kLeftText);
    webLabel = label(toRect(panel::kWebLine), webText, f.verdana12, light, kLeftText);
    makerLabel = label(toRect(panel::kMakerLine), makerText, f.verdana12, light, kLeftText);
    readoutLabel = label(toRect(panel::kReadout), readoutText, f.verdana12,
                         MakeCColor(180, 180, 180, 255), kLeftText);

    // Image views take their size from the strip: full width, one frame high.
    // The SIDECHAIN lever is a strip knob with positions of its own.
    auto anim = [&](const panel::Placement& at, int32 tag, float value, bool lever = false) {
        auto* bitmap = new CBitmap(at.imageId);
        const int32 frames = panel::imageFormat(at.imageId).frames;
        const CCoord frameHeight = bitmap->getHeight() / frames;
        CRect r(CPoint(at.x, at.y), CPoint(bitmap->getWidth(), frameHeight));
        CAnimKnob* knob =
            lever ? new SidechainLever(r, this, tag, frames, frameHeight, bitmap)
                  : new CAnimKnob(r, this, tag, frames, frameHeight, bitmap);
        knob->setValue(value);
        target->addView(knob);
        bitmap->forget(); // the knob holds the only reference now
        return knob;
    };
    auto param = [&](int index) { return effect.getParameter(index); };
    gainKnob = anim(panel::kGain, kGain, param(kGain));
    volumeKnob = anim(panel::kVolume, kVolume, param(kVolume));
    attackKnob = anim(panel::kAttack, kAttack, param(kAttack));
    releaseKnob = anim(panel::kRelease, kRelease, param(kRelease));
    ratioKnob = anim(panel::kRatio, kRatio, param(kRatio));
    leftGridKnob = anim(panel::kLeftGrid, kLeftGrid, param(kLeftGrid));
    rightGridKnob = anim(panel::kRightGrid, kRightGrid, param(kRightGrid));
    leftMeter = anim(panel::kLeftMeter, kMeterTag, 0.0f);
    rightMeter = anim(panel::kRightMeter, kMeterTag, 0.0f);

    auto onOff = [&](const panel::Placement& at, int32 tag) {
        auto* bitmap = new CBitmap(at.imageId);
        CRect r(CPoint(at.x, at.y), CPoint(bitmap->getWidth(), bitmap->getHeight() / 2));
        auto* button = new COnOffButton(r, this, tag, bitmap, 0);
        button->setValue(param(tag));
        target->addView(button);
        bitmap->forget();
        return button;
    };
    autogainButton = onOff(panel::kAutogain, kAutogain);
    powerButton = onOff(panel::kPower, kPower);
    sidechainSwitch = anim(panel::kSidechain, kSidechain, param(kSidechain), true);

    auto textButton = [&](const CRect& r, int32 tag, const char* title) {
        auto* b = new CTextButton(r, this, tag, title, CTextButton::kKickStyle);
        b->setFont(f.verdana11);
        b->setTextColor(light);
        b->setTextColorHighlighted(kBlackCColor);
        b->setGradient(nullptr);
        b->setGradientHighlighted(nullptr);
        b->setFrameColor(kTransparentCColor);
        b->setFrameColorHighlighted(kTransparentCColor);
        b->setMin(0.0f);
        b->setMax(1.0f);
        target->addView(b);
        return b;
    };
    loadButton = textButton(toRect(panel::kPresetButtons[0]), kLoadTag, "LOAD");
    saveButton = textButton(toRect(panel::kPresetButtons[1]), kSaveTag, "SAVE");
    copyButton = textButton(toRect(panel::kPresetButtons[2]), kCopyTag, "COPY");
    pasteButton = textButton(toRect(panel::kPresetButtons[3]), kPasteTag, "PASTE");

    dryWetLabel = label(toRect(panel::kDryWetCaption), dryWetText, kNormalFont,
                        MakeCColor(230, 230, 230, 255), kRightText);
    dryWetKnob = new RoruVavo_VectorKnob(toRect(panel::kDryWetKnob), this, kDryWet, nullptr, nullptr,
                                         CPoint(0, 0), 0);
    dryWetKnob->setValue(param(kDryWet));
    target->addView(dryWetKnob);

    CControl* controls[kNumLiveParams] = {gainKnob,     volumeKnob,    attackKnob, releaseKnob,
                                          ratioKnob,    leftGridKnob,  rightGridKnob,
                                          dryWetKnob,   powerButton,   autogainButton,
                                          sidechainSwitch};
    // Control+click and double-click go back to the parameter's default.
    for (int i = 0; i < kNumLiveParams; ++i) {
        paramControls[i] = controls[i];
        controls[i]->setDefaultValue(kParamTable[static_cast<std::size_t>(i)].defaultValue);
    }
}

void ControlsguiEditor::clearViewPointers()
{
    panelTopLeft = panelBottomRight = panelBottomLeft = panelTopRight = nullptr;
    titleLabel = webLabel = makerLabel = readoutLabel = dryWetLabel = nullptr;
    gainKnob = volumeKnob = attackKnob = releaseKnob = ratioKnob = nullptr;
    leftGridKnob = rightGridKnob = leftMeter = rightMeter = sidechainSwitch = nullptr;
    autogainButton = powerButton = nullptr;
    loadButton = saveButton = copyButton = pasteButton = nullptr;
    dryWetKnob = nullptr;
    for (CControl*& c : paramControls)
        c = nullptr;
}

void ControlsguiEditor::close()
{
    if (frame) {
        CFrame* closing = frame;
        frame = nullptr;
        clearViewPointers();
        closing->forget(); // destroys the frame and every view in it
    }
    systemWindow = nullptr;
}

bool ControlsguiEditor::onKeyDown(VstKeyCode& keyCode)
{
    return frame && frame->onKeyDown(keyCode) > 0;
}

bool ControlsguiEditor::onKeyUp(VstKeyCode& keyCode)
{
    return frame && frame->onKeyUp(keyCode) > 0;
}

bool ControlsguiEditor::beginEdit(int32 index)
{
    effect.beginEdit(index);
    return true;
}

bool ControlsguiEditor::endEdit(int32 index)
{
    effect.endEdit(index);
    return true;
}

void ControlsguiEditor::doIdleStuff()
{
    if (inModalIdle)
        return;
    inModalIdle = true;
    // The host's idle may call our idle back; this keeps that from handling
    // input in the middle of a modal wait.
    const bool wasInFrameIdle = inFrameIdle;
    inFrameIdle = true;
    if (frame)
        frame->idleWithoutInput();
    if (modalIdle)
        modalIdle();
    inFrameIdle = wasInFrameIdle;
    inModalIdle = false;
}

CControl* ControlsguiEditor::controlForParameter(int index) const
{
    if (!frame || index < 0 || index >= kNumLiveParams)
        return nullptr;
    return paramControls[index];
}

bool ControlsguiEditor::isAutoGainOn() const
{
    return switchOn(effect.getParameter(kAutogain));
}

void ControlsguiEditor::setParameter(int index, float value)
{
    (void)value; // the control shows the stored parameter, read back
    if (index < 0 || index >= kNumLiveParams)
        return;
    if (!onGuiThread()) {
        // Not the GUI thread: the views may be going away right now.
        pendingParameters.fetch_or(1u << index, std::memory_order_release);
        return;
    }
    if (CControl* control = controlForParameter(index))
        control->setValue(effect.getParameter(index));
}

void ControlsguiEditor::applyPendingParameters()
{
    uint32_t pending = pendingParameters.exchange(0, std::memory_order_acq_rel) & kAllParameterBits;
    for (int i = 0; pending; ++i, pending >>= 1)
        if (pending & 1u)
            if (CControl* control = controlForParameter(i))
                control->setValue(effect.getParameter(i));
}

void ControlsguiEditor::setReadout(int tag, float value, ReadoutUse use)
{
    if (!formatReadout(readoutText, sizeof readoutText, tag, value, use))
        return;
    // The label redraws only when its text changes (setText), so pointing
    // at the same control every second costs no drawing.
    if (readoutLabel)
        readoutLabel->setText(readoutText);
}

void ControlsguiEditor::showMessage(const char* text)
{
    copyText(readoutText, sizeof readoutText, text ? text : "");
    if (frame && readoutLabel) {
        readoutLabel->setText(readoutText);
        readoutLabel->setDirty(true);
    }
}

void ControlsguiEditor::valueChanged(CControl* control)
{
    if (!control)
        return;
    const int32 tag = control->getTag();
    const bool autoGain = isAutoGainOn(); // before anything below changes a parameter

    if (tag >= kLoadTag && tag <= kPasteTag) {
        if (control->getValue() > 0.5f)
            onPresetCommand(tag);
        return;
    }
    if (tag < 0 || tag >= kNumLiveParams)
        return; // meters and panels: no action

    if (tag == kGain && autoGain) {
        // Both knobs span 50 dB: a Gain rise lowers Volume by as many dB.
        const VolumeCompensation c = compensateVolume(
            effect.getParameter(kGain), effect.getParameter(kVolume), control->getValue());
        requestCalibration();
        if (c.changeVolume)
            effect.setParameterAutomated(kVolume, c.newVolume);
    }
    effect.setParameterAutomated(tag, control->getValue());
    control->setDirty(true);

    switch (tag) {
    case kAttack:
    case kRelease:
    case kRatio:
    case kLeftGrid:
    case kRightGrid:
    case kDryWet:
    case kSidechain:
        if (autoGain)
            requestCalibration();
        break;
    case kAutogain:
        // On: calibrate from here. Off: a series or glide stops at once.
        if (control->getValue() > 0.5f)
            requestCalibration();
        else
            calibration.stop();
        break;
    default:
        break;
    }
    setReadout(tag, control->getValue(), ReadoutUse::kEditing);
}

bool ControlsguiEditor::writeScreenshot(const char* path)
{
    if (!path)
        return false;
    const bool wasOpen = frame != nullptr;
    if (!wasOpen && !open(nullptr))
        return false;
    idle();
    const bool written = frame && frame->renderToPng(path);
    if (!wasOpen)
        close();
    return written;
}

void ControlsguiEditor::onPresetCommand(int32 tag)
{
    // valueChanged passes only the press of a click (value above 0.5).
    presetCommands.run(tag, 1.0f);
}

void ControlsguiEditor::hoverReadout(uint32_t now)
{
    if (now - lastReadoutTick <= kReadoutIntervalMs)
        return;
    lastReadoutTick = now;
    CPoint where(0, 0);
    frame->getCurrentMouseLocation(where);
    CView* view = frame->getViewAt(where, kGetViewNoOptions);
    if (!view)
        return;
    for (int i = 0; i < kNumLiveParams; ++i) {
        if (paramControls[i] && view == paramControls[i]) {
            setReadout(i, paramControls[i]->getValue(), ReadoutUse::kPointing);
            return;
        }
    }
}

void ControlsguiEditor::idle()
{
    // The host may call idle back from inside a callback that idle made.
    if (inEditorIdle)
        return;
    inEditorIdle = true;
    if (frame)
        applyPendingParameters();
    if (frame && !inFrameIdle) {
        inFrameIdle = true;
        frame->idle();
        inFrameIdle = false;
    }
    if (frame) {
        const uint32_t now = GetTickCount();
        hoverReadout(now);
        // AutoGain switched off by any path (host automation, a preset):
        // no calibration runs, none waits.
        if (!isAutoGainOn())
            calibration.stop();
        Meters meters(*this);
        calibration.refresh(now, meters);
    }
    inEditorIdle = false;
}

} // namespace kv
