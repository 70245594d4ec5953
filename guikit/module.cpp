/*
 * Keeps one module pointer for the process in a relaxed atomic, null until recorded.
 */
#include "guikit/module.h"

#include <atomic>

namespace kvgui {

namespace {
std::atomic<void*> recorded{nullptr};
} // namespace

void setModuleHandle(void* module) { recorded.store(module, std::memory_order_relaxed); }

void* moduleHandle() { return recorded.load(std::memory_order_relaxed); }

} // namespace kvgui
