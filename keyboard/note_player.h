#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "midi/midi_bytes.h"

namespace tonvel {

class MidiPort;

/// Where the player shows a key going down or back to its rest colour.
class KeyPainter {
  public:
    virtual ~KeyPainter() = default;
    /// keyIndex indexes pianoKeys().
    virtual void paintKey(int keyIndex, bool pressed) = 0;
};

/// One row of the computer keys: the key code (Qt's and the classic virtual-key numbers agree for
/// letters) and the note it plays.
struct NoteKey {
    int code;
    int note;
};

inline constexpr std::array<NoteKey, 13> NOTE_KEYS{{
    {0x41, 60},  // A  C
    {0x57, 61},  // W  C#
    {0x53, 62},  // S  D
    {0x45, 63},  // E  D#
    {0x44, 64},  // D  E
    {0x46, 65},  // F  F
    {0x54, 66},  // T  F#
    {0x47, 67},  // G  G
    {0x59, 68},  // Y  G#
    {0x48, 69},  // H  A
    {0x55, 70},  // U  A#
    {0x4A, 71},  // J  B
    {0x4B, 72},  // K  C
}};

inline constexpr int KEY_CODE_SPACE = 0x20;
inline constexpr std::uint8_t CC_DAMPER_PEDAL = 0x40;
inline constexpr std::uint8_t NOTE_OFF_VELOCITY = 0x7F;

/// The keyboard's sends on channel 1: the mouse keys and the computer keys share CurrentNote,
/// a hand-over slot that each handler writes before it sends.
class NotePlayer {
  public:
    NotePlayer(MidiPort& port, KeyPainter& painter);

    /// Where NoteOn reads the velocity at each press (100 until set).
    void setVelocitySource(std::function<int()> velocity) { m_velocity = std::move(velocity); }

    void NoteOn();
    void NoteOff();

    /// A mouse button went down on / came up for a key (index into pianoKeys()).
    void keyPressed(int keyIndex);
    void keyReleased(int keyIndex);

    /// The main window's key handlers; a repeated key-down comes again for each auto-repeat.
    void FormKeyDown(int keyCode);
    void FormKeyUp(int keyCode);

    /// Ends what the computer keys hold, each as its key-up would: the notes of held letter
    /// keys, then the sustain pedal if the space bar is down. Their flags are cleared, so the
    /// next press of a letter plays again.
    void releaseHeld();

    int CurrentNote = 0;

  private:
    MidiPort& m_port;
    KeyPainter& m_painter;
    std::function<int()> m_velocity;
    std::array<bool, NOTE_KEYS.size()> m_held{};
    bool m_spaceHeld = false;
};

}  // namespace tonvel
