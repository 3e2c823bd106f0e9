#include "midi/synth/mapped_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <csignal>
#include <mutex>

namespace tonvel::synth {

namespace {

/// The mapped files, as the bus-error handler reads them: lock-free, a slot taken by a compare
/// and swap of its start.
struct Slot {
    std::atomic<std::uint8_t*> begin{nullptr};
    std::atomic<std::size_t> size{0};
};
constexpr std::size_t SLOTS = 16;
std::array<Slot, SLOTS> g_slots;
struct sigaction g_previous {};

void onBusError(int signal, siginfo_t* info, void* context) {
    const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
    for (Slot& slot : g_slots) {
        std::uint8_t* begin = slot.begin.load(std::memory_order_acquire);
        const std::size_t size = slot.size.load(std::memory_order_acquire);
        if (begin != nullptr && address - reinterpret_cast<std::uintptr_t>(begin) < size) {
            // Zeros in place of the whole file; the read that failed is made again on them.
            if (::mmap(begin, size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) !=
                MAP_FAILED) {
                return;
            }
            break;
        }
    }
    // Not a mapped file's: what was there before takes it, as the fault comes again.
    ::sigaction(SIGBUS, &g_previous, nullptr);
    if ((g_previous.sa_flags & SA_SIGINFO) != 0 && g_previous.sa_sigaction != nullptr) {
        g_previous.sa_sigaction(signal, info, context);
    }
}

void installHandler() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction action {};
        action.sa_sigaction = &onBusError;
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGBUS, &action, &g_previous);
    });
}

}  // namespace

std::unique_ptr<MappedFile> MappedFile::open(const std::string& path) {
    installHandler();
    const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0) {
        return nullptr;
    }
    struct stat status {};
    void* mapped = MAP_FAILED;
    if (::fstat(file, &status) == 0 && status.st_size > 0) {
        mapped = ::mmap(nullptr, static_cast<std::size_t>(status.st_size), PROT_READ, MAP_PRIVATE,
                        file, 0);
    }
    ::close(file);
    if (mapped == MAP_FAILED) {
        return nullptr;
    }
    auto* data = static_cast<std::uint8_t*>(mapped);
    const auto size = static_cast<std::size_t>(status.st_size);
    for (std::size_t i = 0; i < SLOTS; ++i) {
        std::uint8_t* free = nullptr;
        if (g_slots[i].begin.compare_exchange_strong(free, data, std::memory_order_acq_rel)) {
            // Nothing reads the mapping before it is returned, so no fault needs the size yet.
            g_slots[i].size.store(size, std::memory_order_release);
            return std::unique_ptr<MappedFile>(new MappedFile(data, size, i));
        }
    }
    ::munmap(mapped, size);
    return nullptr;
}

MappedFile::~MappedFile() {
    g_slots[m_slot].begin.store(nullptr, std::memory_order_release);
    ::munmap(const_cast<std::uint8_t*>(m_data), m_size);
}

void MappedFile::release() const {
    ::madvise(const_cast<std::uint8_t*>(m_data), m_size, MADV_DONTNEED);
}

void MappedFile::bringIn(std::size_t offset, std::size_t length) const {
    const std::size_t end = std::min(offset + length, m_size);
    if (offset >= end) {
        return;
    }
    // One read in each page, and the last byte.
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    std::uint8_t sum = 0;
    for (std::size_t at = offset; at < end; at += page) {
        sum = static_cast<std::uint8_t>(sum +
                                        *static_cast<const volatile std::uint8_t*>(m_data + at));
    }
    sum = static_cast<std::uint8_t>(sum +
                                    *static_cast<const volatile std::uint8_t*>(m_data + end - 1));
    static_cast<void>(sum);
}

void MappedFile::prefetch(std::size_t offset, std::size_t length) const {
    // From the page the part starts in: the mapping starts on a page.
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    const std::size_t first = offset & ~(page - 1);
    if (first < m_size) {
        ::madvise(const_cast<std::uint8_t*>(m_data) + first,
                  std::min(offset + length, m_size) - first, MADV_WILLNEED);
    }
}

}  // namespace tonvel::synth
