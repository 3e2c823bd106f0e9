#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "midi/take.h"

namespace tonvel {

/// A take's recovery file: an eight-byte header, then records appended as the take grows, each
/// its body's size (4 bytes, little-endian), the body and a checksum of the body (FNV-1a, 4
/// bytes). A body is 'M', the time (an IEEE double, little-endian bits) and a played message's
/// bytes; or 'L', the tempo and the lead's messages, each with its size. The last lead counts.
/// Nothing already written is written again, so a kill at any moment leaves every record before
/// the one being written whole; a reader stops at the first cut or damaged record.
inline constexpr std::size_t TAKE_JOURNAL_HEADER_SIZE = 8;

/// The header every take journal begins with.
std::vector<std::uint8_t> takeJournalHeader();
/// Appends the record of a played message.
void appendPlayedRecord(std::vector<std::uint8_t>& out, const TimedMessage& message);
/// Appends the record of a lead.
void appendLeadRecord(std::vector<std::uint8_t>& out, const TakeLead& lead);

/// What a journal holds.
struct JournaledTake {
    TakeLead lead;
    /// In the order they were played.
    std::vector<TimedMessage> played;
    /// The bytes up to the end of the last whole record.
    std::size_t wholeBytes = 0;
};

/// Reads a journal up to its first cut or damaged record; none when it is not a take journal.
std::optional<JournaledTake> readTakeJournal(std::span<const std::uint8_t> bytes);

/// A journal on disk, held by this program: locked while it is open, so that a second program
/// running at the same time neither writes to it nor offers it as left over.
class TakeJournalFile {
  public:
    /// A new journal in `folder` (made if missing) with its header; none when it cannot be made.
    static std::unique_ptr<TakeJournalFile> create(const std::string& folder);
    /// A journal an earlier run left in `folder` and no running program holds, with what it
    /// holds, cut to its last whole record so that appending goes on after it; none when there
    /// is none. A file that is no take journal is passed over.
    static std::unique_ptr<TakeJournalFile> adoptLeftOver(const std::string& folder,
                                                          JournaledTake& take);
    ~TakeJournalFile();
    TakeJournalFile(const TakeJournalFile&) = delete;
    TakeJournalFile& operator=(const TakeJournalFile&) = delete;

    /// Appends whole records; false when they could not all be written (a full disk), and then
    /// none of them is.
    bool append(std::span<const std::uint8_t> bytes);
    /// Makes what is written safe from a power cut too.
    void sync();
    /// Deletes the file; it is closed when this goes.
    void remove();
    const std::string& path() const { return m_path; }

  private:
    TakeJournalFile(int fd, std::string path, std::size_t size)
        : m_fd(fd), m_path(std::move(path)), m_size(size) {}

    int m_fd;
    std::string m_path;
    std::size_t m_size;  // up to the end of the last whole record
};

}  // namespace tonvel
