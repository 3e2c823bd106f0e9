/*
 * Writes and reads the take's recovery journal and keeps its file on disk. Callers build records
 * into a byte vector with appendPlayedRecord and appendLeadRecord, then hand them to
 * TakeJournalFile::append, which writes them and, when a write fails, cuts the file back to its
 * last whole record. readTakeJournal walks the framed records, checking each size and checksum,
 * and readBody turns each body into a played message or the lead. adoptLeftOver reopens a journal
 * no one holds, reads it and truncates it to wholeBytes so that new records follow the last whole
 * one.
 */
#include "midi/take_journal.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <filesystem>
#include <system_error>

namespace tonvel {

namespace {

// readTakeJournal turns away any file whose first eight bytes differ from these.
constexpr std::array<std::uint8_t, TAKE_JOURNAL_HEADER_SIZE> HEADER{'T', 'V', 'T',  'A',
                                                                    'K', 'E', 0x00, 0x01};
// The first byte of a body gives its kind; readBody rejects a body that starts with any other
// byte.
constexpr std::uint8_t PLAYED = 'M';
constexpr std::uint8_t LEAD = 'L';
// More than any record the program writes: a size above it is damage.
constexpr std::uint32_t MOST_RECORD_BYTES = 16u << 20;
constexpr const char* PREFIX = "take-";
constexpr const char* SUFFIX = ".journal";

// Low byte first: 0x12345678 goes out as 78 56 34 12.
void put32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) {
        out.push_back(static_cast<std::uint8_t>(value >> shift));
    }
}

// The reverse of put32; the caller must make sure that bytes[at] through bytes[at + 3] exist.
std::uint32_t get32(std::span<const std::uint8_t> bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        value |= static_cast<std::uint32_t>(bytes[at + i]) << (8 * i);
    }
    return value;
}

// Each byte is XORed into the hash, which is then multiplied, wrapping at 32 bits; an empty span
// gives the starting value.
std::uint32_t fnv1a(std::span<const std::uint8_t> bytes) {
    std::uint32_t hash = 2166136261u;
    for (const std::uint8_t b : bytes) {
        hash = (hash ^ b) * 16777619u;
    }
    return hash;
}

/// Frames a body as a record: its size, the body, its checksum.
void appendRecord(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> body) {
    // The size comes first so that a reader knows where the checksum stands: a 10-byte body takes
    // 18 bytes in all.
    put32(out, static_cast<std::uint32_t>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    put32(out, fnv1a(body));
}

/// Reads one record's body into the take; false when it makes no sense.
bool readBody(std::span<const std::uint8_t> body, JournaledTake& take) {
    // The body is never empty here, because readTakeJournal stops at a size of zero first. A
    // played body needs more than 9 bytes (the kind and the 8-byte time), so it carries at least
    // one message byte.
    if (body.front() == PLAYED && body.size() > 9) {
        std::uint64_t bits = 0;
        for (std::size_t i = 0; i < 8; ++i) {
            bits |= static_cast<std::uint64_t>(body[1 + i]) << (8 * i);
        }
        take.played.push_back(
            {std::bit_cast<double>(bits), std::vector<std::uint8_t>(body.begin() + 9, body.end())});
        return true;
    }
    // Each message's size is checked against what is left before it is copied, so a count or a
    // size larger than the body ends the read with false instead of reading past it.
    if (body.front() == LEAD && body.size() >= 9) {
        TakeLead lead;
        lead.tempo = get32(body, 1);
        const std::uint32_t count = get32(body, 5);
        std::size_t at = 9;
        for (std::uint32_t i = 0; i < count; ++i) {
            if (at + 4 > body.size()) {
                return false;
            }
            const std::uint32_t size = get32(body, at);
            at += 4;
            // The check is a subtraction so that at + size cannot overflow; the check above keeps
            // at within the body.
            if (size > body.size() - at) {
                return false;
            }
            const auto from = body.begin() + static_cast<std::ptrdiff_t>(at);
            lead.messages.emplace_back(from, from + size);
            at += size;
        }
        take.lead = std::move(lead);
        // Bytes left over after the last message make the record invalid.
        return at == body.size();
    }
    return false;
}

// write may take fewer bytes than asked, so the rest is sent again. An interrupted call is
// retried, and any other error gives up with part of the bytes possibly written.
bool writeAll(int fd, std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
    return true;
}

// Reads from the current position to the end in 64 KiB blocks; an interrupted read is retried, and
// any other error gives none.
std::optional<std::vector<std::uint8_t>> readAll(int fd) {
    std::vector<std::uint8_t> bytes;
    std::uint8_t block[65536];
    while (true) {
        const ssize_t n = ::read(fd, block, sizeof block);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::nullopt;
        }
        if (n == 0) {
            return bytes;
        }
        bytes.insert(bytes.end(), block, block + n);
    }
}

}  // namespace

std::vector<std::uint8_t> takeJournalHeader() {
    return {HEADER.begin(), HEADER.end()};
}

// The double goes out as its raw 64 bits, low byte first, so readBody rebuilds exactly the same
// value with bit_cast.
void appendPlayedRecord(std::vector<std::uint8_t>& out, const TimedMessage& message) {
    std::vector<std::uint8_t> body{PLAYED};
    const auto bits = std::bit_cast<std::uint64_t>(message.seconds);
    for (int shift = 0; shift < 64; shift += 8) {
        body.push_back(static_cast<std::uint8_t>(bits >> shift));
    }
    body.insert(body.end(), message.bytes.begin(), message.bytes.end());
    appendRecord(out, body);
}

// Each message carries its own 4-byte size, so messages of any length can follow one another and
// be read back by the count.
void appendLeadRecord(std::vector<std::uint8_t>& out, const TakeLead& lead) {
    std::vector<std::uint8_t> body{LEAD};
    put32(body, lead.tempo);
    put32(body, static_cast<std::uint32_t>(lead.messages.size()));
    for (const auto& message : lead.messages) {
        put32(body, static_cast<std::uint32_t>(message.size()));
        body.insert(body.end(), message.begin(), message.end());
    }
    appendRecord(out, body);
}

std::optional<JournaledTake> readTakeJournal(std::span<const std::uint8_t> bytes) {
    // A header alone gives an empty take with wholeBytes 8.
    if (bytes.size() < HEADER.size() || !std::equal(HEADER.begin(), HEADER.end(), bytes.begin())) {
        return std::nullopt;
    }
    JournaledTake take;
    std::size_t at = HEADER.size();
    take.wholeBytes = at;
    // Each record needs 8 bytes beyond its body, for the size and the checksum. A size of zero, a
    // size above MOST_RECORD_BYTES or a size that runs past the end stops the read. Example: after
    // the header, a record with a 10-byte body ends at 26, and 26 becomes wholeBytes.
    while (bytes.size() - at >= 8) {
        const std::uint32_t size = get32(bytes, at);
        if (size == 0 || size > MOST_RECORD_BYTES || size > bytes.size() - at - 8) {
            break;
        }
        const auto body = bytes.subspan(at + 4, size);
        // A wrong checksum, or a body that readBody cannot read, also stops the read; the records
        // before it are kept.
        if (get32(bytes, at + 4 + size) != fnv1a(body) || !readBody(body, take)) {
            break;
        }
        at += 8 + size;
        take.wholeBytes = at;
    }
    return take;
}

std::unique_ptr<TakeJournalFile> TakeJournalFile::create(const std::string& folder) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    // mkostemps replaces XXXXXX with characters that make a new file name and keeps the suffix,
    // whose length it is told. O_CLOEXEC keeps the descriptor out of child processes.
    std::string path = folder + "/" + PREFIX + "XXXXXX" + SUFFIX;
    const int fd =
        ::mkostemps(path.data(), static_cast<int>(std::string_view(SUFFIX).size()), O_CLOEXEC);
    if (fd < 0) {
        return nullptr;
    }
    // Held from the start: a program starting now finds it held and leaves it alone.
    ::flock(fd, LOCK_EX);
    // The size starts at zero, so a failed header write cuts the file back to empty; the
    // destructor then closes the unlinked file.
    auto file = std::unique_ptr<TakeJournalFile>(new TakeJournalFile(fd, std::move(path), 0));
    if (!file->append(takeJournalHeader())) {
        file->remove();
        return nullptr;
    }
    return file;
}

std::unique_ptr<TakeJournalFile> TakeJournalFile::adoptLeftOver(const std::string& folder,
                                                                JournaledTake& take) {
    std::error_code error;
    std::vector<std::string> paths;
    // A folder that cannot be read leaves the list empty, because the error goes into error
    // instead of being thrown.
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with(PREFIX) && name.ends_with(SUFFIX)) {
            paths.push_back(entry.path().string());
        }
    }
    // The paths are sorted so that journals are offered in the same order each time; recover
    // removes empty ones and calls again to reach the next.
    std::sort(paths.begin(), paths.end());
    for (const std::string& path : paths) {
        const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) {
            continue;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);  // a program running now holds it
            continue;
        }
        const auto bytes = readAll(fd);
        auto read = bytes ? readTakeJournal(*bytes) : std::nullopt;
        // Truncating drops a cut or damaged tail, and the seek makes the next append land right
        // after the last whole record. A failure at any step closes the file and moves on to the
        // next.
        if (!read || ::ftruncate(fd, static_cast<off_t>(read->wholeBytes)) != 0 ||
            ::lseek(fd, 0, SEEK_END) < 0) {
            ::close(fd);
            continue;
        }
        take = std::move(*read);
        // The lock belongs to the descriptor, so the adopted journal stays held for as long as
        // this object lives.
        return std::unique_ptr<TakeJournalFile>(new TakeJournalFile(fd, path, take.wholeBytes));
    }
    return nullptr;
}

TakeJournalFile::~TakeJournalFile() {
    ::close(m_fd);
}

// m_size grows only after every byte is written, so it always marks the end of the last whole
// record.
bool TakeJournalFile::append(std::span<const std::uint8_t> bytes) {
    if (!writeAll(m_fd, bytes)) {
        // A cut record would hide every one after it.
        if (::ftruncate(m_fd, static_cast<off_t>(m_size)) == 0) {
            ::lseek(m_fd, 0, SEEK_END);
        }
        return false;
    }
    m_size += bytes.size();
    return true;
}

void TakeJournalFile::sync() {
    ::fdatasync(m_fd);
}

// Only the name is removed; the descriptor and its lock stay until the destructor closes it.
void TakeJournalFile::remove() {
    ::unlink(m_path.c_str());
}

}  // namespace tonvel
