#include "keyboard/note_player.h"

#include "keyboard/key_table.h"
#include "midi/midi_port.h"

namespace tonvel {

namespace {

constexpr int DEFAULT_VELOCITY = 100;

void paintNote(KeyPainter& painter, int note, bool pressed) {
    if (const auto key = keyForNote(note)) {
        painter.paintKey(*key, pressed);
    }
}

}  // namespace

NotePlayer::NotePlayer(MidiPort& port, KeyPainter& painter)
    : m_port(port), m_painter(painter), m_velocity([] { return DEFAULT_VELOCITY; }) {}

void NotePlayer::NoteOn() {
    m_port.sendShort(NOTE_ON_CH1, static_cast<std::uint8_t>(CurrentNote),
                     static_cast<std::uint8_t>(m_velocity()));
}

void NotePlayer::NoteOff() {
    m_port.sendShort(NOTE_OFF_CH1, static_cast<std::uint8_t>(CurrentNote), NOTE_OFF_VELOCITY);
}

void NotePlayer::keyPressed(int keyIndex) {
    CurrentNote = pianoKeys()[static_cast<std::size_t>(keyIndex)].note;
    NoteOn();
    m_painter.paintKey(keyIndex, true);
}

void NotePlayer::keyReleased(int keyIndex) {
    CurrentNote = pianoKeys()[static_cast<std::size_t>(keyIndex)].note;
    NoteOff();
    m_painter.paintKey(keyIndex, false);
}

void NotePlayer::FormKeyDown(int keyCode) {
    for (std::size_t i = 0; i < NOTE_KEYS.size(); ++i) {
        if (NOTE_KEYS[i].code != keyCode) {
            continue;
        }
        CurrentNote = NOTE_KEYS[i].note;
        if (!m_held[i]) {
            m_held[i] = true;
            NoteOn();
            paintNote(m_painter, NOTE_KEYS[i].note, true);
        }
    }
    if (keyCode == KEY_CODE_SPACE) {
        m_spaceHeld = true;
        m_port.sendShort(CONTROL_CHANGE_CH1, CC_DAMPER_PEDAL, 0x7F);
    }
}

void NotePlayer::FormKeyUp(int keyCode) {
    for (std::size_t i = 0; i < NOTE_KEYS.size(); ++i) {
        if (NOTE_KEYS[i].code != keyCode) {
            continue;
        }
        CurrentNote = NOTE_KEYS[i].note;
        NoteOff();
        m_held[i] = false;
        paintNote(m_painter, NOTE_KEYS[i].note, false);
    }
    // Every key-up ends whatever note was handed over last, the one just released included.
    NoteOff();
    if (keyCode == KEY_CODE_SPACE) {
        m_spaceHeld = false;
        m_port.sendShort(CONTROL_CHANGE_CH1, CC_DAMPER_PEDAL, 0x00);
    }
}

void NotePlayer::releaseHeld() {
    for (std::size_t i = 0; i < NOTE_KEYS.size(); ++i) {
        if (m_held[i]) {
            FormKeyUp(NOTE_KEYS[i].code);
        }
    }
    if (m_spaceHeld) {
        FormKeyUp(KEY_CODE_SPACE);
    }
}

}  // namespace tonvel
