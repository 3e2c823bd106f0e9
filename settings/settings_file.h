#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Marks a text a window shows translated, as midi/translatable.h does for the floor beside this.
#ifndef QT_TRANSLATE_NOOP
#define QT_TRANSLATE_NOOP(scope, x) x
#endif

namespace tonvel {

/// The context the windows translate the texts below in.
inline constexpr const char* SETTINGS_TEXTS_CONTEXT = "SettingsFile";
/// Shown when the settings file cannot be written; %s is the file's path.
inline constexpr std::string_view SETTINGS_WRITE_ERROR_TEXT =
    QT_TRANSLATE_NOOP("SettingsFile", "ファイル %s を作成できません");
/// Shown once at start when the settings file exists but cannot be read: %1 is that file, %2
/// the one the settings are read from and written to instead.
inline constexpr std::string_view SETTINGS_UNREADABLE_TEXT =
    QT_TRANSLATE_NOOP("SettingsFile", "ファイル %1 を読み込めません。設定は %2 に保存します");

/// The largest settings file read: a larger one is treated as one that cannot be read (the
/// program writes some 300 bytes).
inline constexpr std::size_t SETTINGS_FILE_MOST_BYTES = 1u << 20;

/// Whether two names are the same in any letter case (ASCII), as the file's sections and keys
/// are matched.
bool equalsIgnoringCase(std::string_view a, std::string_view b);

/// Parses an integer value of the settings file: decimal with an optional sign, or hexadecimal
/// after "0x", "0X" or "$". Anything else, or a value outside 32 bits, gives nothing.
std::optional<std::int32_t> parseSettingsInteger(std::string_view text);

/// The settings file's name for an executable: its extension replaced by ".ini", or ".ini"
/// appended when the name has none.
std::string settingsPathForExecutable(const std::string& executablePath);

/// The INI store: ordered sections of ordered lines, matched ignoring letter case, written back
/// whole. Loaded once at start, written at the main window's close and by the tuning window.
class SettingsFile {
  public:
    SettingsFile() = default;
    explicit SettingsFile(std::string path);

    /// Fills the store from the file; a missing or unreadable file gives an empty store. At most
    /// SETTINGS_FILE_MOST_BYTES and one byte are read.
    void load();
    /// True when the last load met a file that exists but could not be read (no permission,
    /// an I/O error, larger than SETTINGS_FILE_MOST_BYTES): saving over it would lose the
    /// user's settings.
    bool unreadable() const { return m_unreadable; }
    /// Fills the store from text (the file's contents).
    void loadText(std::string_view text);

    std::int32_t readInteger(std::string_view section, std::string_view key,
                             std::int32_t defaultValue) const;
    std::string readString(std::string_view section, std::string_view key,
                           const std::string& defaultValue) const;
    /// The key lines of a section in file order, keys in lower case; the first of two equal
    /// keys wins, as for reads.
    std::vector<std::pair<std::string, std::string>> sectionEntries(std::string_view section) const;

    void writeInteger(std::string_view section, std::string_view key, std::int32_t value);
    /// Writes a text value as the file will give it back: control characters (line breaks
    /// among them) become spaces and surrounding spaces are dropped.
    void writeString(std::string_view section, std::string_view key, std::string_view value);

    /// The whole store as the file holds it: CR LF line ends, an empty line after each section.
    std::string text() const;
    /// Replaces the file with the whole store, atomically (see replaceFileAtomically: a cut
    /// file is never left, a link stays a link). Returns false when the file cannot be written.
    bool save() const;

    const std::string& path() const { return m_path; }

  private:
    struct Section {
        std::string name;
        std::vector<std::string> lines;
    };

    const std::string* findValue(std::string_view section, std::string_view key) const;

    std::string m_path;
    std::vector<Section> m_sections;
    bool m_unreadable = false;
};

}  // namespace tonvel
