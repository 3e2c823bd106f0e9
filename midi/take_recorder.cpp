/*
 * Keeps a recording's messages in memory and in a journal while a background thread moves them
 * from the tap. start begins a take, or resumes the held one, and launches run; run wakes every
 * TAKE_JOURNAL_INTERVAL, or when stop is called, drains the tap and syncs now and then. stop ends
 * the thread and drains whatever came last. m_mutex guards the take and its journal against that
 * thread, while m_wakeMutex and m_wake only carry the stop signal.
 */
#include "midi/take_recorder.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

namespace tonvel {

TakeRecorder::TakeRecorder(MidiTap& tap, std::string folder)
    : m_tap(tap), m_folder(std::move(folder)) {}

TakeRecorder::~TakeRecorder() {
    release();
}

void TakeRecorder::start(const TakeLead& lead) {
    // Assigning a new thread over a running one would end the program, so a second start does
    // nothing.
    if (recording()) {
        return;
    }
    {
        const std::lock_guard lock(m_mutex);
        // A new take, with a new journal, begins only when none is held. A held take keeps its
        // messages, journal and lead, and setLead then writes the lead only if it changed.
        if (!m_holds) {
            m_played.clear();
            m_channels = 1;
            m_lasted = 0.0;
            m_journal = TakeJournalFile::create(m_folder);
            if (m_journal == nullptr) {
                std::fprintf(stderr, "tonvel: no recovery file in %s: the take is kept in memory\n",
                             m_folder.c_str());
            }
            m_lead = TakeLead{};
        }
        m_holds = true;
    }
    setLead(lead);
    // The tap starts at m_lasted, so the times of a resumed take go on after its last message; for
    // a new take this is 0.
    m_tap.startRecording(m_lasted);
    m_stopping = false;
    m_thread = std::thread([this] { run(); });
}

void TakeRecorder::stop() {
    if (!recording()) {
        return;
    }
    m_lasted = m_tap.stopRecording();
    {
        const std::lock_guard lock(m_wakeMutex);
        // The flag is set under m_wakeMutex so that run cannot miss it between its check and its
        // wait.
        m_stopping = true;
    }
    m_wake.notify_one();
    m_thread.join();
    std::vector<TimedMessage> batch;
    // Messages the tap kept after the thread's last drain go into the take here.
    drain(batch);
}

void TakeRecorder::run() {
    std::vector<TimedMessage> batch;
    auto synced = std::chrono::steady_clock::now();
    std::unique_lock lock(m_wakeMutex);
    while (!m_stopping) {
        // The wait ends early when stop is called. The lock is released during drain and sync, so
        // stop can set m_stopping meanwhile.
        m_wake.wait_for(lock, TAKE_JOURNAL_INTERVAL, [this] { return m_stopping; });
        lock.unlock();
        drain(batch);
        // Safe from a power cut too, about once a second. The journal stays while this thread
        // runs: it changes only before the thread starts and after it ends.
        if (m_journal != nullptr &&
            std::chrono::steady_clock::now() - synced >= TAKE_SYNC_INTERVAL) {
            m_journal->sync();
            synced = std::chrono::steady_clock::now();
        }
        lock.lock();
    }
}

void TakeRecorder::drain(std::vector<TimedMessage>& batch) {
    m_tap.takeNew(batch);
    if (batch.empty()) {
        return;
    }
    // The records are built before m_mutex is taken, so the lock covers only the write and the
    // move. A failed append is not retried, and the messages still go into memory.
    std::vector<std::uint8_t> records;
    for (const TimedMessage& message : batch) {
        appendPlayedRecord(records, message);
    }
    const std::lock_guard lock(m_mutex);
    if (m_journal != nullptr) {
        m_journal->append(records);
    }
    m_channels = static_cast<std::uint16_t>(m_channels | channelsOf(batch));
    std::move(batch.begin(), batch.end(), std::back_inserter(m_played));
    batch.clear();
}

void TakeRecorder::setLead(const TakeLead& lead) {
    const std::lock_guard lock(m_mutex);
    // An unchanged lead writes nothing; without a journal the lead is only kept in memory.
    if (lead == m_lead && m_journal != nullptr) {
        return;
    }
    m_lead = lead;
    if (m_journal != nullptr) {
        std::vector<std::uint8_t> record;
        appendLeadRecord(record, lead);
        m_journal->append(record);
    }
}

std::uint16_t TakeRecorder::channels() const {
    const std::lock_guard lock(m_mutex);
    return m_channels;
}

std::vector<std::uint8_t> TakeRecorder::file() const {
    const std::lock_guard lock(m_mutex);
    return takeFile(m_lead, m_played);
}

void TakeRecorder::forget() {
    stop();
    const std::lock_guard lock(m_mutex);
    if (m_journal != nullptr) {
        m_journal->remove();
        m_journal.reset();
    }
    m_played.clear();
    m_channels = 1;
    m_lead = TakeLead{};
    m_holds = false;
}

// Unlike forget, the journal is synced and closed but stays on disk, for recover at the next
// start.
void TakeRecorder::release() {
    stop();
    const std::lock_guard lock(m_mutex);
    if (m_journal != nullptr) {
        m_journal->sync();
        m_journal.reset();
    }
    m_played.clear();
    m_holds = false;
}

bool TakeRecorder::recover() {
    if (m_holds) {
        return false;
    }
    // Each adoptLeftOver call returns the next journal no one holds. One with no played message is
    // removed, so the next call moves past it.
    while (true) {
        JournaledTake take;
        auto journal = TakeJournalFile::adoptLeftOver(m_folder, take);
        if (journal == nullptr) {
            return false;
        }
        if (take.played.empty()) {
            journal->remove();
            continue;
        }
        const std::lock_guard lock(m_mutex);
        // The largest time among the messages becomes the point where a resumed recording starts.
        m_lasted = 0.0;
        for (const TimedMessage& message : take.played) {
            m_lasted = std::max(m_lasted, message.seconds);
        }
        m_channels = channelsOf(take.played);
        m_played = std::move(take.played);
        m_lead = std::move(take.lead);
        m_journal = std::move(journal);
        m_holds = true;
        return true;
    }
}

std::string TakeRecorder::journalPath() const {
    const std::lock_guard lock(m_mutex);
    return m_journal != nullptr ? m_journal->path() : std::string();
}

}  // namespace tonvel
