#pragma once
// A float (or int) shared between the audio thread and the user-interface
// thread. Loads and stores are relaxed atomics: on x86-64 and every other
// target we build for they compile to plain 32-bit moves, yet the sharing is
// defined behaviour and visible to ThreadSanitizer.
#include <atomic>

namespace kv {

template <typename T>
class Relaxed {
public:
    static_assert(std::atomic<T>::is_always_lock_free);
    constexpr Relaxed(T v = T{}) noexcept : value(v) {}
    Relaxed(const Relaxed& other) noexcept : value(other.load()) {}
    Relaxed& operator=(const Relaxed& other) noexcept { store(other.load()); return *this; }
    Relaxed& operator=(T v) noexcept { store(v); return *this; }
    operator T() const noexcept { return load(); }
    T load() const noexcept { return value.load(std::memory_order_relaxed); }
    void store(T v) noexcept { value.store(v, std::memory_order_relaxed); }

private:
    std::atomic<T> value;
};

using RelaxedFloat = Relaxed<float>;

} // namespace kv
