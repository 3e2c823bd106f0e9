#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "midi/midi_tap.h"
#include "midi/take.h"
#include "midi/take_journal.h"

namespace tonvel {

/// How often a take that grows goes to its journal: a kill loses at most this much of it.
inline constexpr std::chrono::milliseconds TAKE_JOURNAL_INTERVAL{250};
/// How often what went to the journal is made safe from a power cut too.
inline constexpr std::chrono::milliseconds TAKE_SYNC_INTERVAL{1000};

/// The take: what the tap records, kept in memory and, as it grows, in a journal in the user's
/// state folder, so that neither a close, a signal nor a crash loses it. A thread of its own (an
/// ordinary one) takes the new messages from the tap every TAKE_JOURNAL_INTERVAL and appends
/// them: the senders, real-time threads among them, never wait for the disk. A take stays held
/// after its recording stops until it is saved or discarded; its journal stays on disk until
/// then, also after the program ends, for the next start to offer it. A folder that cannot be
/// written leaves the take in memory alone.
///
/// Its calls come from one thread (the window's).
class TakeRecorder {
  public:
    TakeRecorder(MidiTap& tap, std::string folder);
    ~TakeRecorder();
    TakeRecorder(const TakeRecorder&) = delete;
    TakeRecorder& operator=(const TakeRecorder&) = delete;

    /// Recording starts: a new take with this lead, or the take held goes on from where it
    /// stopped.
    void start(const TakeLead& lead);
    /// Recording stops; the take is held, all of it in its journal.
    void stop();
    bool recording() const { return m_thread.joinable(); }
    /// Recording, or a take stopped and neither saved nor discarded.
    bool holds() const { return m_holds; }

    /// The lead as it stands now; the journal takes it when it changed.
    void setLead(const TakeLead& lead);
    /// The channels played so far, channel 1 always: bit 0 is channel 1.
    std::uint16_t channels() const;
    /// The take's MIDI file (see takeFile()).
    std::vector<std::uint8_t> file() const;

    /// The take is saved or discarded: it goes, its journal too.
    void forget();
    /// The program ends: recording stops, and the take is left in its journal.
    void release();
    /// Takes up a take an earlier run left in the folder, held as one stopped; false when there
    /// is none. Journals without a played message are removed on the way.
    bool recover();
    /// The journal's path, empty when there is none.
    std::string journalPath() const;

  private:
    void run();
    /// Moves what the tap has kept since last time into the take and its journal.
    void drain(std::vector<TimedMessage>& batch);

    MidiTap& m_tap;
    const std::string m_folder;
    mutable std::mutex m_mutex;  // the take, its journal
    TakeLead m_lead;
    std::vector<TimedMessage> m_played;
    std::uint16_t m_channels = 1;
    std::unique_ptr<TakeJournalFile> m_journal;
    double m_lasted = 0.0;  // where a take that goes on starts
    bool m_holds = false;

    std::mutex m_wakeMutex;
    std::condition_variable m_wake;
    bool m_stopping = false;
    std::thread m_thread;
};

}  // namespace tonvel
