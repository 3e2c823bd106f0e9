#pragma once

#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "midi/midi_out_driver.h"
#include "tuning/just_intonation.h"
#include "tuning/tuning_format.h"
#include "tuning/tuning_options.h"

namespace tonvel {

/// What a live tuning of chords stands on: the temperament the chords are centred on and how a
/// tuning reaches the device.
struct LiveTuningBasis {
    /// Each pitch class's cents from equal temperament on the reference, as the tuning window
    /// has them.
    FineTuning temperament{};
    double referenceHertz = 440.0;
    TuningFormat format = TuningFormat::Gs;
    std::array<JustRatio, PITCH_CLASSES> ratios = justRatios();
};

/// The driver the senders play through, passed on to the real one: in the just mode, every
/// note-on that adds a note to those sounding is preceded, at its own time, by the tuning that
/// puts the chord the sounding notes now make pure above its root, to every channel that has
/// played since the mode began (the tuning standard's to all channels). A player's messages of
/// one due time are held back until it has handed them all over, so that a chord struck at once
/// takes one tuning before its first note. In the fixed mode it passes everything on as it is.
/// Its calls may come from any thread.
class LiveTuningDriver final : public ForwardingMidiDriver {
  public:
    explicit LiveTuningDriver(MidiOutDriver& driver) : ForwardingMidiDriver(driver) {}

    TuningMode mode() const;
    /// From the fixed mode to the just one the chords are tuned from the next note on; back to
    /// the fixed mode, the messages that give the channels that played the temperament again
    /// (none when nothing was retuned), for the caller to send.
    MidiMessages setMode(TuningMode mode);
    /// The temperament and the form; the chords that follow are placed on it.
    void setBasis(const LiveTuningBasis& basis);
    /// The pitch classes' cents in force now.
    FineTuning tuning() const;
    /// The notes that sound now, lowest first (none in the fixed mode), and the ratios their
    /// chord is tuned by.
    std::vector<int> sounding() const;
    std::array<JustRatio, PITCH_CLASSES> ratios() const;

    MidiResult close(MidiOutHandle handle) override;
    MidiResult reset(MidiOutHandle handle) override;
    MidiResult shortMessage(MidiOutHandle handle, std::uint32_t word) override;
    MidiResult longMessage(MidiOutHandle handle, MidiHeader& header, std::uint32_t size) override;
    MidiResult shortMessageAt(MidiOutHandle handle, std::uint32_t word, TimePoint due) override;
    MidiResult longMessageAt(MidiOutHandle handle, MidiHeader& header, std::uint32_t size,
                             TimePoint due) override;
    void handedOver(MidiOutHandle handle) override;

  private:
    /// Takes the channel messages in `words` into the notes that sound; the tuning they ask for
    /// before them, in the device's form, or none when the chord keeps the tuning it has. Under
    /// m_mutex.
    MidiMessages retuneFor(std::span<const std::uint32_t> words);
    /// Sends on what a player handed over for one due time, its tuning first. Under m_mutex.
    void sendGroup();
    MidiMessages messagesFor(const FineTuning& tuning, ChannelMask channels) const;
    void sendAll(MidiOutHandle handle, const MidiMessages& messages, std::optional<TimePoint> due);

    mutable std::mutex m_mutex;
    TuningMode m_mode = TuningMode::Fixed;
    LiveTuningBasis m_basis;
    FineTuning m_tuning{};
    SoundingNotes m_sounding;
    ChannelMask m_played = 0;  // channels that played since the mode began
    bool m_retuned = false;    // the tuning sent differs from the temperament
    // A player's messages of one due time, held back until it has handed them all over.
    std::vector<std::uint32_t> m_group;
    MidiOutHandle m_groupHandle = 0;
    TimePoint m_groupDue;
};

}  // namespace tonvel
