#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include "midi/midi_file.h"
#include "midi/midi_out_driver.h"

namespace tonvel {

/// Whether a system-exclusive message resets a module or sets its tuning: a GS reset, GM or XG
/// system on, a GS or XG master tune or scale tuning, the universal master fine or coarse tuning,
/// any message of the MIDI Tuning Standard. A file's own such messages would undo the tuning the
/// player gives its parts.
bool resetsOrTunes(std::span<const std::uint8_t> message);

/// The channels whose parts a MIDI file plays on: bit 0 is channel 1. None while no file plays.
class PartsInPlay {
  public:
    std::uint16_t channels() const { return m_channels.load(); }
    void set(std::uint16_t channels) { m_channels = channels; }

  private:
    std::atomic<std::uint16_t> m_channels{0};
};

/// Plays a MIDI file on an output of the driver, each event at its time on a thread of its own:
/// every channel as the file has it. It keeps the notes the file holds, so that a pause, a stop,
/// the end, an output switch or its own end leaves none sounding: the notes' note-offs, then the
/// sustain pedal up and All Notes Off on each channel the file uses.
///
/// Its calls come from one thread (the window's); `keys` and `finished` are called on the
/// player's thread.
class MidiFilePlayer {
  public:
    /// `keys` lights a key (a MIDI note) while a note of the file sounds on it, on any channel.
    MidiFilePlayer(MidiOutDriver& driver, PartsInPlay& parts,
                   std::function<void(int note, bool on)> keys, std::function<void()> finished);
    ~MidiFilePlayer();
    MidiFilePlayer(const MidiFilePlayer&) = delete;
    MidiFilePlayer& operator=(const MidiFilePlayer&) = delete;

    /// The file to play from its start; the one before stops first.
    void load(MidiFile file);
    bool loaded() const { return m_loaded; }
    const MidiFile& file() const { return m_file; }

    /// Plays from where it stands: the start, or where a pause left it. `prelude` (the tuning of
    /// the file's parts) goes out first, its messages BETWEEN_MESSAGES apart.
    void play(std::vector<std::vector<std::uint8_t>> prelude);
    /// Whether play() goes on from where a pause left it, rather than from the start.
    bool resumes() const;
    /// Stops where it is; play() goes on from there.
    void pause();
    /// Stops and goes back to the start.
    void stop();
    bool playing() const { return m_thread.joinable() && !m_done; }
    /// Where it stands, in seconds from the start.
    double position() const;
    /// When the file's start is due, by the steady clock, in the run under way or the last one:
    /// an event is due this and its time later. After the output stood still, the file goes on
    /// from where the output stood: this is later by that time.
    std::chrono::steady_clock::time_point startOfFile() const;

    /// Whether the file's own resets and tunings go out (by default they are left out).
    void keepFileTuning(bool keep) { m_keepFileTuning = keep; }

    /// Messages of the window's (a new tuning for the parts) sent at once between the file's.
    void sendNow(const std::vector<std::vector<std::uint8_t>>& messages);

    /// The output is about to change or close: the file's notes end on it.
    void outputClosing();
    /// The output from now on; none when it did not open.
    void outputOpened(std::optional<MidiOutHandle> output);

  private:
    using Clock = std::chrono::steady_clock;
    void run(const std::vector<std::vector<std::uint8_t>>& prelude);
    void halt();
    // Under m_mutex: the output's clock is read and the timed sends made as one.
    /// Sends `after` the run's start (by default now), never before what went out ahead of its
    /// time.
    void send(std::span<const std::uint8_t> message,
              std::optional<Clock::duration> after = std::nullopt);
    /// Reads how far the output's clock stands behind the steady clock; when it jumped (the
    /// output stood still), the run moves on by as much. Returns it.
    Clock::duration followOutputClock();
    /// Waits until the event `after` the run's start is to be handed over, a lead before it;
    /// true when the run is to stop instead.
    bool waitToHandOver(std::unique_lock<std::mutex>& lock, Clock::duration after);
    void track(std::span<const std::uint8_t> message);
    void endNotes();  // under m_mutex
    /// Tells the output that what went out ahead of its time is all there is for now.
    void handOver();  // under m_mutex

    MidiOutDriver& m_driver;
    PartsInPlay& m_parts;
    std::function<void(int, bool)> m_keys;
    std::function<void()> m_finished;
    MidiFile m_file;
    bool m_loaded = false;
    std::atomic<bool> m_keepFileTuning{false};

    std::thread m_thread;
    mutable std::mutex m_mutex;  // the output, the notes, the position, the stop
    std::condition_variable m_wake;
    bool m_stopping = false;
    std::atomic<bool> m_done{false};
    std::optional<MidiOutHandle> m_output;
    std::size_t m_next = 0;    // the next event to play
    double m_startedAt = 0.0;  // the file's time where the run began
    Clock::time_point m_runStart;
    Clock::time_point m_fileStart;
    Clock::time_point m_lastDue;       // of the last message handed over
    Clock::duration m_outputBehind{};  // as the run last read it
    bool m_running = false;
    bool m_touched = false;  // the file has sent something since its notes last ended
    std::array<std::array<bool, 128>, 16> m_sounding{};
    std::array<int, 128> m_keyCount{};
};

}  // namespace tonvel
