// A take's recovery file: what a kill at any moment leaves is read back whole up to its last
// whole record, and gives the very file the take in memory gives.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <thread>

#include "midi/midi_tap.h"
#include "midi/take_journal.h"
#include "midi/take_recorder.h"
#include "support/recording_driver.h"

namespace tonvel {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

Bytes slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class Folder {
  public:
    Folder() {
        char pattern[] = "/tmp/tonvel-take-XXXXXX";
        m_path = ::mkdtemp(pattern);
    }
    ~Folder() { fs::remove_all(m_path); }
    const std::string& path() const { return m_path; }
    std::vector<fs::path> files() const {
        std::vector<fs::path> found;
        for (const auto& entry : fs::directory_iterator(m_path)) {
            found.push_back(entry.path());
        }
        return found;
    }

  private:
    std::string m_path;
};

const TakeLead LEAD_1{500000, {{0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x01, 0x33, 0x64, 0x08, 0xF7}}};
const TakeLead LEAD_2{400000, {{0xF0, 0x7F, 0x7F, 0x04, 0x03, 0x00, 0x41, 0xF7}, {0xC0, 0x05}}};
const std::vector<TimedMessage> PLAYED{
    {0.0, {0x90, 0x3C, 0x64}},
    {0.125, {0xC0, 0x13}},
    {0.5, {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x11, 0x40, 0x40, 0x40, 0x40,
           0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x6F, 0xF7}},
    {0.25, {0x80, 0x3C, 0x7F}},  // handed over ahead of its time
    {1.0 / 3.0, {0xE0, 0x00, 0x50}},
};

TEST(TakeJournal, EveryCutReadsAsTheWholeRecordsBeforeItAndDamageEndsTheReading) {
    // The journal as the recorder writes it: the lead, some played, a new lead, the rest.
    Bytes journal = takeJournalHeader();
    std::vector<std::size_t> ends;                              // where each record ends
    std::vector<std::pair<std::size_t, std::size_t>> expected;  // (played, leads) whole by then
    auto add = [&](auto write, std::size_t played, std::size_t leads) {
        write(journal);
        ends.push_back(journal.size());
        expected.emplace_back(played, leads);
    };
    add([](Bytes& out) { appendLeadRecord(out, LEAD_1); }, 0, 1);
    add([](Bytes& out) { appendPlayedRecord(out, PLAYED[0]); }, 1, 1);
    add([](Bytes& out) { appendPlayedRecord(out, PLAYED[1]); }, 2, 1);
    add([](Bytes& out) { appendLeadRecord(out, LEAD_2); }, 2, 2);
    for (std::size_t i = 2; i < PLAYED.size(); ++i) {
        add([i](Bytes& out) { appendPlayedRecord(out, PLAYED[i]); }, i + 1, 2);
    }

    for (std::size_t cut = 0; cut <= journal.size(); ++cut) {
        const auto take = readTakeJournal(std::span(journal).first(cut));
        if (cut < TAKE_JOURNAL_HEADER_SIZE) {
            EXPECT_FALSE(take.has_value()) << cut;
            continue;
        }
        ASSERT_TRUE(take.has_value()) << cut;
        std::size_t whole = 0;
        while (whole < ends.size() && ends[whole] <= cut) {
            ++whole;
        }
        const auto [played, leads] =
            whole == 0 ? std::pair<std::size_t, std::size_t>{0, 0} : expected[whole - 1];
        ASSERT_EQ(take->played.size(), played) << "cut at " << cut;
        for (std::size_t i = 0; i < played; ++i) {
            EXPECT_EQ(take->played[i].bytes, PLAYED[i].bytes);
            EXPECT_EQ(take->played[i].seconds, PLAYED[i].seconds) << "the time's every bit";
        }
        EXPECT_EQ(take->lead, leads == 0 ? TakeLead{} : leads == 1 ? LEAD_1 : LEAD_2);
        EXPECT_EQ(take->wholeBytes, whole == 0 ? TAKE_JOURNAL_HEADER_SIZE : ends[whole - 1]);
    }

    // A byte changed anywhere in a record ends the reading before that record.
    std::size_t start = TAKE_JOURNAL_HEADER_SIZE;
    for (std::size_t record = 0; record < ends.size(); start = ends[record++]) {
        for (std::size_t at = start; at < ends[record]; ++at) {
            Bytes damaged = journal;
            damaged[at] ^= 0x20;
            const auto take = readTakeJournal(damaged);
            ASSERT_TRUE(take.has_value());
            EXPECT_EQ(take->wholeBytes, start) << "record " << record << ", byte " << at;
        }
    }
    Bytes foreign = journal;
    foreign[0] = 'X';
    EXPECT_FALSE(readTakeJournal(foreign).has_value());
}

// The recorder's take, from memory and from its journal: the same file, byte for byte.
TEST(TakeJournal, TheFileOfTheJournalIsTheFileOfTheTakeInMemory) {
    Folder folder;
    test::EventLog log;
    test::RecordingDriver driver(log);
    MidiTap tap(driver);
    MidiOutHandle handle = 0;
    ASSERT_EQ(tap.open(handle, 0), MMSYSERR_NOERROR);
    TakeRecorder recorder(tap, folder.path());
    recorder.start(LEAD_1);
    tap.shortMessage(handle, 0x643C90);
    Bytes sysex = PLAYED[2].bytes;
    MidiHeader header{sysex.data(), static_cast<std::uint32_t>(sysex.size())};
    tap.longMessage(handle, header, MIDI_HEADER_SIZE);
    // Handed over ahead of its time: it stands at that time in the file.
    tap.shortMessageAt(handle, 0x7F3C80,
                       std::chrono::steady_clock::now() + std::chrono::milliseconds(300));
    std::this_thread::sleep_for(std::chrono::milliseconds(400));  // the journal's turn comes
    tap.shortMessage(handle, 0x0013C2);
    recorder.setLead(LEAD_2);
    recorder.stop();
    EXPECT_EQ(recorder.channels(), 0x0005);
    const std::string path = recorder.journalPath();
    const auto take = readTakeJournal(slurp(path));
    ASSERT_TRUE(take.has_value());
    ASSERT_EQ(take->played.size(), 4u);
    EXPECT_EQ(takeFile(take->lead, take->played), recorder.file());
    EXPECT_EQ(take->lead, LEAD_2);

    // Saved or discarded, it goes; left at the program's end, it stays.
    recorder.forget();
    EXPECT_FALSE(fs::exists(path));
    recorder.start(LEAD_1);
    tap.shortMessage(handle, 0x643C90);
    recorder.release();
    EXPECT_EQ(folder.files().size(), 1u);
}

// A journal a running program holds is not taken up by another; one whose program ended is, cut
// after its last whole record, and the take goes on in it.
TEST(TakeJournal, OnlyAJournalNoProgramHoldsIsTakenUpAndItGoesOnAfterItsWholeRecords) {
    Folder folder;
    JournaledTake take;
    {
        auto held = TakeJournalFile::create(folder.path() + "/deeper");
        ASSERT_NE(held, nullptr);
        Bytes records;
        appendLeadRecord(records, LEAD_1);
        appendPlayedRecord(records, PLAYED[0]);
        ASSERT_TRUE(held->append(records));
        EXPECT_EQ(TakeJournalFile::adoptLeftOver(folder.path() + "/deeper", take), nullptr)
            << "held by a program running now";
        // A kill in the middle of a record.
        Bytes torn;
        appendPlayedRecord(torn, PLAYED[1]);
        torn.resize(torn.size() - 3);
        ASSERT_TRUE(held->append(torn));
    }
    std::ofstream(folder.path() + "/deeper/take-other.journal") << "not a journal";
    auto adopted = TakeJournalFile::adoptLeftOver(folder.path() + "/deeper", take);
    ASSERT_NE(adopted, nullptr);
    ASSERT_EQ(take.played.size(), 1u);
    EXPECT_EQ(take.lead, LEAD_1);
    Bytes more;
    appendPlayedRecord(more, PLAYED[2]);
    ASSERT_TRUE(adopted->append(more));
    const auto read = readTakeJournal(slurp(adopted->path()));
    ASSERT_TRUE(read.has_value());
    ASSERT_EQ(read->played.size(), 2u);
    EXPECT_EQ(read->played[1].bytes, PLAYED[2].bytes);
}

// The recorder at work in a child that is killed at a moment of chance: its journal holds every
// message sent up to a second before the kill, in order, and nothing that was not sent.
TEST(TakeJournal, AKillLeavesEveryMessageUpToASecondBeforeIt) {
    constexpr int MOST = 1 << 16;
    struct Shared {
        std::atomic<std::int64_t> sentAt[MOST];
        std::atomic<int> sent;
    };
    void* memory =
        ::mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(memory, MAP_FAILED);
    auto* shared = new (memory) Shared{};
    auto word = [](int i) {
        return static_cast<std::uint32_t>(0x90 | (i & 0x0F)) |
               static_cast<std::uint32_t>((i >> 4) & 0x7F) << 8 |
               static_cast<std::uint32_t>((i >> 11) & 0x7F) << 16;
    };
    auto nowNs = [] {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    };
    std::mt19937 random(2024);
    std::uniform_int_distribution<int> killAfterMs(1100, 2600);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        Folder folder;
        shared->sent = 0;
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            test::EventLog log;
            test::RecordingDriver driver(log);
            MidiTap tap(driver);
            MidiOutHandle handle = 0;
            tap.open(handle, 0);
            TakeRecorder recorder(tap, folder.path());
            recorder.start(LEAD_1);
            for (int i = 0; i < MOST; ++i) {
                shared->sentAt[i] = nowNs();
                tap.shortMessage(handle, word(i));
                shared->sent = i + 1;
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            ::pause();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(killAfterMs(random)));
        ::kill(child, SIGKILL);
        const std::int64_t killedAt = nowNs();
        ::waitpid(child, nullptr, 0);
        int mustHave = 0;
        while (mustHave < shared->sent && shared->sentAt[mustHave] <= killedAt - 1'000'000'000) {
            ++mustHave;
        }
        ASSERT_GT(mustHave, 0);
        const auto files = folder.files();
        ASSERT_EQ(files.size(), 1u);
        const auto take = readTakeJournal(slurp(files.front()));
        ASSERT_TRUE(take.has_value());
        EXPECT_EQ(take->lead, LEAD_1);
        EXPECT_GE(static_cast<int>(take->played.size()), mustHave);
        EXPECT_LE(static_cast<int>(take->played.size()), shared->sent.load());
        for (std::size_t i = 0; i < take->played.size(); ++i) {
            const std::uint32_t w = word(static_cast<int>(i));
            ASSERT_EQ(take->played[i].bytes,
                      (Bytes{static_cast<std::uint8_t>(w), static_cast<std::uint8_t>(w >> 8),
                             static_cast<std::uint8_t>(w >> 16)}))
                << "message " << i;
        }
    }
    ::munmap(memory, sizeof(Shared));
}

}  // namespace
}  // namespace tonvel
