/*
 * Keeps an INI-style settings file in memory as an ordered list of sections, each holding its
 * lines as stored text, and writes it back whole through replaceFileAtomically. load reads at most
 * one byte past the size limit and hands the text to loadText, which normalises each "key=value"
 * line by trimming around key and value. Lookups and writes match section names and keys in any
 * letter case, always against the first matching section and the first matching line. Integers are
 * read as decimal, 0x or $ hexadecimal within the int32 range, and text() writes sections back
 * with CRLF line ends; lines before any section and ';' comments are not kept, so a save drops
 * them.
 */
#include "settings/settings_file.h"

#include "settings/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <limits>
#include <unordered_set>

namespace tonvel {

namespace {

// Any byte at or below space: tabs, CR, LF and other control characters. Bytes at or above 0x80
// are kept.
bool isTrimmed(char c) {
    // Spaces and every control character, as the loader trims them.
    return static_cast<unsigned char>(c) <= 0x20;
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && isTrimmed(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isTrimmed(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// ASCII only, so bytes outside A–Z compare as they are.
char lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

/// The key of a stored line: the text before its first "=", or nothing for a line without one.
std::optional<std::string_view> lineKey(std::string_view line) {
    // The first "=" splits, so a key never holds one while a value may: "a=b=c" has key "a".
    const auto eq = line.find('=');
    if (eq == std::string_view::npos) {
        return std::nullopt;
    }
    return line.substr(0, eq);
}

/// A key's hash and equality in any letter case, as keys are matched.
struct KeyHash {
    // Each byte is lowered before hashing, so keys that KeyEqual calls equal, such as "Dev" and
    // "dev", hash alike.
    std::size_t operator()(std::string_view key) const {
        std::size_t hash = 14695981039346656037u;  // FNV-1a
        for (const char c : key) {
            hash = (hash ^ static_cast<unsigned char>(lower(c))) * 1099511628211u;
        }
        return hash;
    }
};
struct KeyEqual {
    bool operator()(std::string_view a, std::string_view b) const {
        return equalsIgnoringCase(a, b);
    }
};

std::optional<std::int64_t> parseDigits(std::string_view digits, int base) {
    if (digits.empty()) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    const auto* end = digits.data() + digits.size();
    const auto [ptr, ec] = std::from_chars(digits.data(), end, value, base);
    // Up to 2^32 is let through so a negated decimal can still reach the int32 minimum; the caller
    // applies the exact range. from_chars into an unsigned type takes no sign, so "--5" fails
    // here.
    if (ec != std::errc{} || ptr != end || value > (std::uint64_t{1} << 32)) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(value);
}

}  // namespace

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i])) {
            return false;
        }
    }
    return true;
}

std::optional<std::int32_t> parseSettingsInteger(std::string_view text) {
    std::optional<std::int64_t> value;
    // "0x" with nothing after has size 2, falls to the decimal branch and fails there. "0x1F" and
    // "$1F" give 31, while "0xFFFFFFFF" gives 4294967295 and is refused as above the int32
    // maximum.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        value = parseDigits(text.substr(2), 16);
    } else if (!text.empty() && text[0] == '$') {
        value = parseDigits(text.substr(1), 16);
    } else {
        // One sign only: "-2147483648" reads 2147483648, is negated and passes the range check
        // below.
        bool negative = false;
        if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
            negative = text[0] == '-';
            text.remove_prefix(1);
        }
        value = parseDigits(text, 10);
        if (value && negative) {
            value = -*value;
        }
    }
    if (!value || *value < std::numeric_limits<std::int32_t>::min() ||
        *value > std::numeric_limits<std::int32_t>::max()) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(*value);
}

// "/usr/bin/tonvel" gives "/usr/bin/tonvel.ini" and "tonvel.exe" gives "tonvel.ini". A dot in a
// folder name, as in "/opt/a.b/tonvel", is no extension, so ".ini" is appended.
std::string settingsPathForExecutable(const std::string& executablePath) {
    const auto slash = executablePath.find_last_of('/');
    const auto dot = executablePath.find_last_of('.');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
        return executablePath.substr(0, dot) + ".ini";
    }
    return executablePath + ".ini";
}

SettingsFile::SettingsFile(std::string path) : m_path(std::move(path)) {}

void SettingsFile::load() {
    m_sections.clear();
    m_unreadable = false;
    // A file that cannot be read counts as missing; where it is a file of the user's (not a
    // folder or a dangling link), the store remembers that it must not be written over. So
    // does a file larger than any the program writes: a byte past the most is enough to know.
    struct stat existing {};
    // Taken before opening, so a missing path, a folder or a dangling link leaves m_unreadable
    // false.
    const bool aFile = ::stat(m_path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode);
    const int fd = ::open(m_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        m_unreadable = aFile;
        return;
    }
    struct stat info {};
    std::string text;
    bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    char buffer[65536];
    // Each read asks for no more than what brings the text to the limit plus one byte, so the loop
    // ends once the file is known to be too large.
    while (ok && text.size() <= SETTINGS_FILE_MOST_BYTES) {
        const std::size_t wanted =
            std::min(sizeof buffer, SETTINGS_FILE_MOST_BYTES + 1 - text.size());
        const ssize_t n = ::read(fd, buffer, wanted);
        // Interrupted reads are retried; end of file ends the loop, and any other error also marks
        // the text unusable.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    // A failed or oversized read loads nothing and leaves the store empty.
    if (ok && text.size() <= SETTINGS_FILE_MOST_BYTES) {
        loadText(text);
    } else {
        m_unreadable = aFile;
    }
}

void SettingsFile::loadText(std::string_view text) {
    m_sections.clear();
    std::size_t pos = 0;
    // "<=" lets a last line without a line end be read, after which pos passes the size. CR and LF
    // each end a line, so "\r\n" yields an empty line that is skipped.
    while (pos <= text.size()) {
        auto end = text.find_first_of("\r\n", pos);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        const std::string_view line = trim(text.substr(pos, end - pos));
        pos = end + 1;
        if (line.empty() || line.front() == ';') {
            continue;
        }
        // "[ player ]" makes a section named "player". A second header of the same name makes a
        // second section, which lookups never reach.
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
            m_sections.push_back({std::string(trim(line.substr(1, line.size() - 2))), {}});
            continue;
        }
        // Lines before the first section have nowhere to go and are dropped.
        if (m_sections.empty()) {
            continue;
        }
        const auto eq = line.find('=');
        if (eq == std::string_view::npos) {
            // Kept trimmed but otherwise as it is, so a save writes it back; lookups skip it
            // because it has no key.
            m_sections.back().lines.emplace_back(line);
        } else {
            // " Key = 5 " is stored as "Key=5".
            std::string stored(trim(line.substr(0, eq)));
            stored += '=';
            stored += trim(line.substr(eq + 1));
            m_sections.back().lines.push_back(std::move(stored));
        }
    }
}

// Only the first section of that name is searched; nullptr means the section or key is absent.
const std::string* SettingsFile::findValue(std::string_view section, std::string_view key) const {
    for (const auto& s : m_sections) {
        if (!equalsIgnoringCase(s.name, section)) {
            continue;
        }
        for (const auto& line : s.lines) {
            const auto k = lineKey(line);
            if (k && equalsIgnoringCase(*k, key)) {
                return &line;
            }
        }
        return nullptr;
    }
    return nullptr;
}

std::string SettingsFile::readString(std::string_view section, std::string_view key,
                                     const std::string& defaultValue) const {
    const std::string* line = findValue(section, key);
    if (line == nullptr) {
        return defaultValue;
    }
    // Everything after the first "=", possibly empty.
    return line->substr(line->find('=') + 1);
}

std::int32_t SettingsFile::readInteger(std::string_view section, std::string_view key,
                                       std::int32_t defaultValue) const {
    const std::string* line = findValue(section, key);
    if (line == nullptr) {
        return defaultValue;
    }
    // A value present but not a valid int32 also gives the default.
    return parseSettingsInteger(std::string_view(*line).substr(line->find('=') + 1))
        .value_or(defaultValue);
}

std::vector<std::pair<std::string, std::string>> SettingsFile::sectionEntries(
    std::string_view section) const {
    std::vector<std::pair<std::string, std::string>> entries;
    for (const auto& s : m_sections) {
        if (!equalsIgnoringCase(s.name, section)) {
            continue;
        }
        // The keys taken so far, as the store spells them: one look each, however many.
        std::unordered_set<std::string_view, KeyHash, KeyEqual> seen;
        seen.reserve(s.lines.size());
        entries.reserve(s.lines.size());
        for (const auto& line : s.lines) {
            const auto key = lineKey(line);
            // A later line with the same key in another case is skipped, so the first line wins,
            // as in findValue.
            if (!key || !seen.insert(*key).second) {
                continue;
            }
            std::string lowered(*key);
            for (char& c : lowered) {
                c = lower(c);
            }
            // Keys come back lowered, values as stored.
            entries.emplace_back(std::move(lowered), line.substr(key->size() + 1));
        }
        // Stops at the first section of the name, as findValue does.
        break;
    }
    return entries;
}

void SettingsFile::writeInteger(std::string_view section, std::string_view key,
                                std::int32_t value) {
    writeString(section, key, std::to_string(value));
}

void SettingsFile::writeString(std::string_view section, std::string_view key,
                               std::string_view value) {
    Section* target = nullptr;
    for (auto& s : m_sections) {
        if (equalsIgnoringCase(s.name, section)) {
            target = &s;
            break;
        }
    }
    // A missing section is appended at the end of the file.
    if (target == nullptr) {
        m_sections.push_back({std::string(section), {}});
        target = &m_sections.back();
    }
    // A value is one line: a line break in it would start new lines, even new sections, in the
    // file. Control characters become spaces, and the value is kept as a reload would read it.
    std::string cleaned(value);
    for (char& c : cleaned) {
        // Tabs, CR, LF and DEL become spaces, so "a\nb" is stored as "a b".
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            c = ' ';
        }
    }
    std::string line(key);
    line += '=';
    // Trimmed after the swap, so leading or trailing control characters vanish, as they would on a
    // reload.
    line += trim(cleaned);
    for (auto& existing : target->lines) {
        const auto k = lineKey(existing);
        // The first line with the key in any case is replaced and takes the new key's spelling; a
        // missing key is appended to the section.
        if (k && equalsIgnoringCase(*k, key)) {
            existing = std::move(line);
            return;
        }
    }
    target->lines.push_back(std::move(line));
}

std::string SettingsFile::text() const {
    std::string out;
    for (const auto& s : m_sections) {
        out += '[';
        out += s.name;
        // CRLF ends each line, and a blank line follows each section.
        out += "]\r\n";
        for (const auto& line : s.lines) {
            out += line;
            out += "\r\n";
        }
        out += "\r\n";
    }
    return out;
}

// The whole text is rebuilt and written as one replacement; false when the file could not be
// written.
bool SettingsFile::save() const {
    return replaceFileAtomically(m_path, text());
}

}  // namespace tonvel
