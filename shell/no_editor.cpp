// The plug-in without an editor (no GUI kit in this build).
#include "shell/editor_binding.h"

namespace kv {

EditorBinding* createEditorBinding(AudioEffect&, EffectPort&) { return nullptr; }

} // namespace kv
