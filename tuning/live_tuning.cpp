/*
 * Sits between the program and a MIDI driver, forwarding every call and, in Just mode, sending
 * tuning messages ahead of the notes that need them. Timed short messages that share a due time
 * and a handle are gathered in m_group. sendGroup flushes them, first letting retuneFor feed them
 * to SoundingNotes and retune the chord once for the whole group. Other calls flush a pending
 * group before they pass their own message on, which keeps the order. The mutex guards the mode,
 * basis, tuning, group and sounding notes; m_played collects the channels that gave a new note,
 * and retuning goes only to them.
 */
#include "tuning/live_tuning.h"

#include <cmath>

#include "midi/midi_bytes.h"

namespace tonvel {

namespace {

constexpr int DRUM_CHANNEL = 9;
// A pitch class that moves less than this keeps the tuning it has.
constexpr double UNCHANGED_CENTS = 1e-6;

bool sameTuning(const FineTuning& a, const FineTuning& b) {
    for (std::size_t i = 0; i < a.size(); ++i) {
        // A class that moved by less than UNCHANGED_CENTS counts as unmoved, so rounding noise
        // sends no messages.
        if (std::abs(a[i] - b[i]) >= UNCHANGED_CENTS) {
            return false;
        }
    }
    return true;
}

}  // namespace

TuningMode LiveTuningDriver::mode() const {
    const std::lock_guard lock(m_mutex);
    return m_mode;
}

MidiMessages LiveTuningDriver::setMode(TuningMode mode) {
    const std::lock_guard lock(m_mutex);
    // A pending group is flushed under the old mode, before the switch.
    sendGroup();
    if (mode == m_mode) {
        return {};
    }
    m_mode = mode;
    MidiMessages back;
    // On going to Fixed after a retune, the messages that restore the temperament on the played
    // channels are returned to the caller, not sent here.
    if (mode == TuningMode::Fixed && m_retuned) {
        back = messagesFor(m_basis.temperament, m_played);
    }
    m_tuning = m_basis.temperament;
    m_retuned = false;
    m_played = 0;
    m_sounding.clear();
    return back;
}

void LiveTuningDriver::setBasis(const LiveTuningBasis& basis) {
    const std::lock_guard lock(m_mutex);
    m_basis = basis;
    // While a retune is in force the just tuning is kept; the new basis takes effect at the next
    // retune and is what tuning() reports outside Just mode.
    if (!m_retuned) {
        m_tuning = basis.temperament;
    }
}

FineTuning LiveTuningDriver::tuning() const {
    const std::lock_guard lock(m_mutex);
    return m_mode == TuningMode::Just ? m_tuning : m_basis.temperament;
}

std::vector<int> LiveTuningDriver::sounding() const {
    const std::lock_guard lock(m_mutex);
    if (m_mode != TuningMode::Just) {
        return {};
    }
    const std::span<const int> notes = m_sounding.notes();
    return {notes.begin(), notes.end()};
}

std::array<JustRatio, PITCH_CLASSES> LiveTuningDriver::ratios() const {
    const std::lock_guard lock(m_mutex);
    return m_basis.ratios;
}

MidiResult LiveTuningDriver::close(MidiOutHandle handle) {
    {
        const std::lock_guard lock(m_mutex);
        sendGroup();
        m_sounding.clear();
    }
    return ForwardingMidiDriver::close(handle);
}

MidiResult LiveTuningDriver::reset(MidiOutHandle handle) {
    {
        const std::lock_guard lock(m_mutex);
        sendGroup();
        m_sounding.clear();
    }
    return ForwardingMidiDriver::reset(handle);
}

MidiResult LiveTuningDriver::shortMessage(MidiOutHandle handle, std::uint32_t word) {
    const std::lock_guard lock(m_mutex);
    sendGroup();
    // An untimed message is not grouped. Any retune it causes is sent at once, before the message
    // itself; outside Just mode retuneFor returns nothing.
    sendAll(handle, retuneFor(std::span(&word, 1)), std::nullopt);
    return driver().shortMessage(handle, word);
}

MidiResult LiveTuningDriver::longMessage(MidiOutHandle handle, MidiHeader& header,
                                         std::uint32_t size) {
    const std::lock_guard lock(m_mutex);
    sendGroup();
    return driver().longMessage(handle, header, size);
}

MidiResult LiveTuningDriver::shortMessageAt(MidiOutHandle handle, std::uint32_t word,
                                            TimePoint due) {
    const std::lock_guard lock(m_mutex);
    if (m_mode != TuningMode::Just) {
        return driver().shortMessageAt(handle, word, due);
    }
    // A different due time or handle ends the group. Three note ons due at t are retuned together,
    // and a fourth due at t+1 first flushes those three.
    if (!m_group.empty() && (due != m_groupDue || handle != m_groupHandle)) {
        sendGroup();
    }
    // What a short send returns is never looked at: the group's own results stay with it.
    m_group.push_back(word);
    m_groupHandle = handle;
    m_groupDue = due;
    // The word is only queued here, yet success is reported.
    return MMSYSERR_NOERROR;
}

MidiResult LiveTuningDriver::longMessageAt(MidiOutHandle handle, MidiHeader& header,
                                           std::uint32_t size, TimePoint due) {
    const std::lock_guard lock(m_mutex);
    sendGroup();
    return driver().longMessageAt(handle, header, size, due);
}

void LiveTuningDriver::handedOver(MidiOutHandle handle) {
    {
        const std::lock_guard lock(m_mutex);
        sendGroup();
    }
    ForwardingMidiDriver::handedOver(handle);
}

void LiveTuningDriver::sendGroup() {
    if (m_group.empty()) {
        return;
    }
    // The retune messages go to the driver first, with the same due time as the group's words.
    sendAll(m_groupHandle, retuneFor(m_group), m_groupDue);
    for (const std::uint32_t word : m_group) {
        driver().shortMessageAt(m_groupHandle, word, m_groupDue);
    }
    m_group.clear();
}

MidiMessages LiveTuningDriver::retuneFor(std::span<const std::uint32_t> words) {
    if (m_mode != TuningMode::Just) {
        return {};
    }
    bool newNote = false;
    for (const std::uint32_t word : words) {
        const ShortMessageBytes message = unpackShortMessage(word);
        // The byte count is passed along, so take rejects messages shorter than three bytes.
        if (m_sounding.take(std::span(message.bytes.data(), message.size))) {
            newNote = true;
            const int channel = message.bytes[0] & 0x0F;
            if (channel != DRUM_CHANNEL) {
                // m_played only grows; setMode clears it.
                m_played |= static_cast<ChannelMask>(1u << channel);
            }
        }
    }
    if (!newNote) {
        return {};
    }
    // Passing m_tuning as current lets classes that do not sound keep their last just values.
    const FineTuning tuned =
        tuneChordPure(m_sounding.notes(), m_basis.temperament, m_tuning, m_basis.ratios);
    if (sameTuning(tuned, m_tuning)) {
        return {};
    }
    m_tuning = tuned;
    // Records whether the tuning now differs from the temperament; setMode and setBasis act on
    // this flag.
    m_retuned = !sameTuning(tuned, m_basis.temperament);
    return messagesFor(tuned, m_played);
}

MidiMessages LiveTuningDriver::messagesFor(const FineTuning& tuning, ChannelMask channels) const {
    TuningToSend send;
    for (std::size_t i = 0; i < tuning.size(); ++i) {
        // Each class's offset, rounded to whole cents and passed through clampTuning; send.fine
        // carries the unrounded values.
        send.whole[i] = clampTuning(static_cast<int>(std::lround(tuning[i])));
    }
    send.fine = tuning;
    send.referenceHertz = m_basis.referenceHertz;
    send.format = m_basis.format;
    send.withReference = false;  // the tuning window's reference stays in force
    // When no channel has played a new note yet (mask 0), CHANNEL_1 is used.
    return tuningMessages(send, channels == 0 ? CHANNEL_1 : channels);
}

void LiveTuningDriver::sendAll(MidiOutHandle handle, const MidiMessages& messages,
                               std::optional<TimePoint> due) {
    for (const auto& message : messages) {
        MidiHeader header{message.data(), static_cast<std::uint32_t>(message.size()), 0};
        // A message whose header cannot be prepared is skipped, and the rest are still sent.
        if (driver().prepareHeader(handle, header, MIDI_HEADER_SIZE) != MMSYSERR_NOERROR) {
            continue;
        }
        if (due) {
            driver().longMessageAt(handle, header, MIDI_HEADER_SIZE, *due);
        } else {
            driver().longMessage(handle, header, MIDI_HEADER_SIZE);
        }
    }
}

}  // namespace tonvel
