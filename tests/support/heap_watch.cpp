#include "support/heap_watch.h"

#include <malloc.h>
#include <sys/prctl.h>

#include <array>
#include <atomic>
#include <cstring>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TONVEL_HEAP_HOOKS 1
// The sanitizers' allocator calls these on every allocation and free (their common interface).
// NOLINTBEGIN(bugprone-reserved-identifier): the sanitizers' own names
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*mallocHook)(const volatile void*,
                                                                            std::size_t),
                                                         void (*freeHook)(const volatile void*));
extern "C" std::size_t __sanitizer_get_allocated_size(const volatile void* pointer);
// NOLINTEND(bugprone-reserved-identifier)
#endif

namespace tonvel::test {

namespace {

constexpr std::size_t NAME_BYTES = 16;  // as the kernel keeps a thread's name
std::atomic<bool> g_armed{false};
std::atomic<bool> g_learning{false};
char g_name[NAME_BYTES] = {};
std::array<std::atomic<std::size_t>, 16> g_steady{};
std::atomic<std::size_t> g_steadyCount{0};
std::atomic<std::size_t> g_allocations{0};
std::atomic<std::size_t> g_frees{0};
std::atomic<std::size_t> g_others{0};

bool onWatchedThread() {
    char name[NAME_BYTES] = {};
    ::prctl(PR_GET_NAME, name, 0, 0, 0);
    return std::strncmp(name, g_name, NAME_BYTES) == 0;
}

/// Whether a size on the watched thread counts; while learning, it is learned instead.
bool counts(std::size_t size) {
    const std::size_t known = std::min(g_steadyCount.load(), g_steady.size());
    for (std::size_t i = 0; i < known; ++i) {
        if (g_steady[i].load() == size) {
            return false;
        }
    }
    if (g_learning.load()) {
        const std::size_t at = g_steadyCount.fetch_add(1);
        if (at < g_steady.size()) {
            g_steady[at].store(size);
        }
        return false;
    }
    return true;
}

void allocated(const void* pointer) {
    if (!g_armed.load(std::memory_order_acquire)) {
        return;
    }
    if (!onWatchedThread()) {
        g_others.fetch_add(1, std::memory_order_relaxed);
    } else if (pointer != nullptr) {
#ifdef TONVEL_HEAP_HOOKS
        const std::size_t size = __sanitizer_get_allocated_size(pointer);
#else
        const std::size_t size = malloc_usable_size(const_cast<void*>(pointer));
#endif
        if (counts(size)) {
            g_allocations.fetch_add(1, std::memory_order_relaxed);
        }
    }
}

void freed(const void* pointer) {
    if (pointer == nullptr || !g_armed.load(std::memory_order_acquire) || !onWatchedThread()) {
        return;
    }
#ifdef TONVEL_HEAP_HOOKS
    const std::size_t size = __sanitizer_get_allocated_size(pointer);
#else
    const std::size_t size = malloc_usable_size(const_cast<void*>(pointer));
#endif
    if (counts(size)) {
        g_frees.fetch_add(1, std::memory_order_relaxed);
    }
}

#ifdef TONVEL_HEAP_HOOKS
void mallocHook(const volatile void* pointer, std::size_t /*size*/) {
    allocated(const_cast<const void*>(pointer));
}
void freeHook(const volatile void* pointer) {
    freed(const_cast<const void*>(pointer));
}
#endif

}  // namespace

HeapWatch::HeapWatch(const std::string& threadName) {
    std::strncpy(g_name, threadName.c_str(), NAME_BYTES - 1);
    g_steadyCount = 0;
    g_allocations = 0;
    g_frees = 0;
    g_others = 0;
#ifdef TONVEL_HEAP_HOOKS
    static const bool installed = __sanitizer_install_malloc_and_free_hooks(mallocHook, freeHook);
    (void)installed;
#endif
    g_learning.store(true);
    g_armed.store(true, std::memory_order_release);
}

HeapWatch::~HeapWatch() {
    g_armed.store(false, std::memory_order_release);
}

void HeapWatch::learned() {
    g_learning.store(false);
    g_allocations = 0;
    g_frees = 0;
    g_others = 0;
}

std::size_t HeapWatch::steadySizes() const {
    return std::min(g_steadyCount.load(), g_steady.size());
}

std::size_t HeapWatch::allocations() const {
    return g_allocations.load();
}

std::size_t HeapWatch::frees() const {
    return g_frees.load();
}

std::size_t HeapWatch::allocationsOfOthers() const {
    return g_others.load();
}

}  // namespace tonvel::test

#ifndef TONVEL_HEAP_HOOKS
// Without a sanitizer the C library's allocator is reached through these, which every library
// of the process (the synthesizer's module too) calls in place of its own.
// NOLINTBEGIN(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp): the C library's names
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* pointer, std::size_t size);
void __libc_free(void* pointer);

void* malloc(std::size_t size) {
    void* pointer = __libc_malloc(size);
    tonvel::test::allocated(pointer);
    return pointer;
}
void* calloc(std::size_t count, std::size_t size) {
    void* pointer = __libc_calloc(count, size);
    tonvel::test::allocated(pointer);
    return pointer;
}
void* realloc(void* pointer, std::size_t size) {
    tonvel::test::freed(pointer);
    void* moved = __libc_realloc(pointer, size);
    tonvel::test::allocated(moved);
    return moved;
}
void free(void* pointer) {
    tonvel::test::freed(pointer);
    __libc_free(pointer);
}
}
// NOLINTEND(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)
#endif
