#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace tonvel::synth {

/// A whole file mapped for reading. A file cut short while it is mapped (rewritten in place by
/// an editor, say) would make reading a lost page raise a bus error and end the program; here
/// the mapping then reads as zeros, all of it, from that moment on.
class MappedFile {
  public:
    /// Nothing when the file cannot be opened or mapped, is empty, or too many files are mapped.
    static std::unique_ptr<MappedFile> open(const std::string& path);
    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    std::span<const std::uint8_t> bytes() const { return {m_data, m_size}; }
    /// Gives back the pages read so far; what is read again comes from the file cache.
    void release() const;
    /// Brings a part of the file into the process now, reading from the disk what the file
    /// cache does not hold, so that a later reader of it (the audio thread) never waits.
    void bringIn(std::size_t offset, std::size_t length) const;
    /// Asks the system to read a part of the file into its cache ahead of its use.
    void prefetch(std::size_t offset, std::size_t length) const;

  private:
    MappedFile(const std::uint8_t* data, std::size_t size, std::size_t slot)
        : m_data(data), m_size(size), m_slot(slot) {}

    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_slot;  // in the table the bus-error handler looks in
};

}  // namespace tonvel::synth
