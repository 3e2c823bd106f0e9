#pragma once

#include <fluidsynth.h>

#include <vector>

namespace tonvel::synth {

/// The module's own SoundFont 2 reader, which the engine asks before its own. It keeps the
/// file's playing tables as compact as the file has them and maps the file, so that voices read
/// their samples from the system's file cache instead of copies in the process: a sample's pages
/// come in where its first note starts (not on the audio thread) and go again at releasePages().
/// The engine's voices play what they would play from its own reader. A file this reader would
/// not read exactly as the engine does (see readSoundFontTables) is left to the engine.
class SoundFontReader {
  public:
    /// Adds a reader to the engine, which owns it from then on: before any SoundFont is loaded.
    static SoundFontReader& addTo(fluid_synth_t* synth);

    /// Gives back the mapped sample pages that voices have read; voices still sounding read
    /// theirs again from the file cache. From the thread that sends the engine its messages.
    void releasePages();
    /// How many SoundFonts this reader has read, not counting those left to the engine.
    int fontsRead() const { return m_fontsRead; }

  private:
    SoundFontReader() = default;
    struct Font;
    static fluid_sfont_t* load(fluid_sfloader_t* loader, const char* filename);
    static void free(fluid_sfloader_t* loader);

    std::vector<Font*> m_fonts;  // those loaded and not yet freed
    int m_fontsRead = 0;
};

}  // namespace tonvel::synth
