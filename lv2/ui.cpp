// The LV2 UI (ui:X11UI): the plug-in's own editor, embedded in the host's
// ui:parent window and run from the host's ui:idleInterface calls. It sees
// the plug-in only through the effect port below: edits go out through the
// host's write_function (inside ui:touch grab and release when the host
// offers it), values and meter readings come in through port_event. The
// plug-in's state is its control ports, so LOAD, PASTE and AutoGain change
// the sound exactly as a host's own change of those ports does.
#include "editor/controlsgui_editor.h"
#include "lv2/ports.h"
#include "lv2/uri.h"

#include <lv2/ui/ui.h>

#include <cstring>
#include <new>

namespace kv::lv2 {
namespace {

class UiPort final : public EffectPort {
public:
    UiPort(LV2UI_Write_Function write, LV2UI_Controller controller, const LV2UI_Touch* touch)
        : write(write), controller(controller), touch(touch)
    {
        for (int i = 0; i < kNumLiveParams; ++i) {
            values[i] = kParamTable[static_cast<std::size_t>(i)].defaultValue;
            written[i] = portDefault(i);
        }
        meterDb[0] = meterDb[1] = 0.0f;
        meterDb[2] = meterDb[3] = kLevelFloorDb;
    }

    void attach(ControlsguiEditor* e) { editor = e; }

    float getParameter(int index) const override
    {
        if (index >= 0 && index < kNumLiveParams)
            return values[index];
        return index >= 0 && index < kNumParams ? kParamTable[static_cast<std::size_t>(index)].defaultValue
                                                : 0.0f;
    }
    void setParameter(int index, float value) override { store(index, value); }
    void setParameterAutomated(int index, float value) override { store(index, value); }
    void beginEdit(int index) override { grab(index, true); }
    void endEdit(int index) override { grab(index, false); }

    MeterRecord meters() const override
    {
        MeterRecord m;
        m.gainReductionLeft = meterDb[0] * kMeterPerDb;
        m.gainReductionRight = meterDb[1] * kMeterPerDb;
        m.inputLevel = levelFromDb(meterDb[2]);
        m.outputLevel = levelFromDb(meterDb[3]);
        return m;
    }

    void getProgramName(char* text, std::size_t size) const override
    {
        if (!text || size == 0)
            return;
        std::strncpy(text, kProgramName, size - 1);
        text[size - 1] = '\0';
    }

    // A port's value from the host.
    void portEvent(uint32_t port, float value)
    {
        if (port < static_cast<uint32_t>(kNumLiveParams)) {
            const int i = static_cast<int>(port);
            // The host echoing what this UI wrote keeps the UI's own value
            // (the port scale may not give it back bit for bit).
            if (value == written[i])
                return;
            written[i] = value;
            values[i] = toNormalised(i, value);
            if (editor)
                editor->setParameter(i, values[i]);
        } else if (port >= static_cast<uint32_t>(kPortGainReductionLeft) &&
                   port <= static_cast<uint32_t>(kPortOutputLevel)) {
            meterDb[port - kPortGainReductionLeft] = std::isfinite(value) ? value : 0.0f;
        }
    }

private:
    void store(int index, float value)
    {
        if (index < 0 || index >= kNumLiveParams)
            return;
        values[index] = value;
        const float portValue = toPortValue(index, value);
        written[index] = portValue;
        write(controller, static_cast<uint32_t>(index), sizeof(float), 0, &portValue);
        if (editor)
            editor->setParameter(index, value);
    }
    void grab(int index, bool grabbed)
    {
        if (touch && touch->touch && index >= 0 && index < kNumLiveParams)
            touch->touch(touch->handle, static_cast<uint32_t>(index), grabbed);
    }

    LV2UI_Write_Function write;
    LV2UI_Controller controller;
    const LV2UI_Touch* touch;
    ControlsguiEditor* editor = nullptr;
    RelaxedFloat values[kNumLiveParams];
    float written[kNumLiveParams];
    RelaxedFloat meterDb[4];
};

struct Ui {
    UiPort port;
    ControlsguiEditor editor;
    Ui(LV2UI_Write_Function w, LV2UI_Controller c, const LV2UI_Touch* t) : port(w, c, t), editor(port)
    {
        port.attach(&editor);
    }
    ~Ui()
    {
        editor.close();
        port.attach(nullptr);
    }
};

LV2UI_Handle instantiate(const LV2UI_Descriptor*, const char* pluginUri, const char*, LV2UI_Write_Function write,
                         LV2UI_Controller controller, LV2UI_Widget* widget, const LV2_Feature* const* features)
{
    if (!pluginUri || std::strcmp(pluginUri, kPluginUri) != 0 || !write || !widget)
        return nullptr;
    void* parent = nullptr;
    const LV2UI_Resize* resize = nullptr;
    const LV2UI_Touch* touch = nullptr;
    for (const LV2_Feature* const* f = features; f && *f; ++f) {
        if (std::strcmp((*f)->URI, LV2_UI__parent) == 0)
            parent = (*f)->data;
        else if (std::strcmp((*f)->URI, LV2_UI__resize) == 0)
            resize = static_cast<const LV2UI_Resize*>((*f)->data);
        else if (std::strcmp((*f)->URI, LV2_UI__touch) == 0)
            touch = static_cast<const LV2UI_Touch*>((*f)->data);
    }
    // An X11 UI lives inside the host's window.
    if (!parent)
        return nullptr;

    auto* ui = new (std::nothrow) Ui(write, controller, touch);
    if (!ui)
        return nullptr;
    ui->editor.open(parent);
    kvgui::CFrame* frame = ui->editor.getFrame();
    void* window = frame ? frame->getPlatformWindow() : nullptr;
    if (!window) {
        delete ui;
        return nullptr;
    }
    *widget = window;
    if (resize && resize->ui_resize)
        resize->ui_resize(resize->handle, ui->editor.getWidth(), ui->editor.getHeight());
    return ui;
}

void cleanup(LV2UI_Handle handle) { delete static_cast<Ui*>(handle); }

void portEvent(LV2UI_Handle handle, uint32_t port, uint32_t size, uint32_t format, const void* buffer)
{
    if (format != 0 || size != sizeof(float) || !buffer)
        return;
    float value;
    std::memcpy(&value, buffer, sizeof value);
    static_cast<Ui*>(handle)->port.portEvent(port, value);
}

int idle(LV2UI_Handle handle)
{
    static_cast<Ui*>(handle)->editor.idle();
    return 0;
}

const LV2UI_Idle_Interface kIdle = {idle};

const void* extensionData(const char* uri)
{
    if (uri && std::strcmp(uri, LV2_UI__idleInterface) == 0)
        return &kIdle;
    return nullptr;
}

const LV2UI_Descriptor kUiDescriptor = {kUiUri, instantiate, cleanup, portEvent, extensionData};

} // namespace
} // namespace kv::lv2

LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor(uint32_t index)
{
    return index == 0 ? &kv::lv2::kUiDescriptor : nullptr;
}
