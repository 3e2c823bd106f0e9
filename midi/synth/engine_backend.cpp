#include "midi/synth/engine_backend.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "midi/midi_bytes.h"
#include "midi/midi_out_driver.h"
#include "midi/synth/engine_feed.h"
#include "midi/synth/gs_synth.h"
#include "midi/synth/sound_output.h"

namespace tonvel::synth {

namespace {

// The engine's clock runs by the sound output's, which renders a period or more at once: it runs
// ahead of the steady clock and back by about the output's buffer. Further apart than that and
// this, the output stood still (or ran fast), and the engine's clock is that much further behind.
constexpr std::chrono::milliseconds CLOCKS_APART{50};

class EngineBackend;

/// The open device: the sound output runs while it exists.
class EngineConnection final : public MidiConnection {
  public:
    explicit EngineConnection(EngineBackend& backend) : m_backend(backend) {}
    ~EngineConnection() override;
    BackendResult send(std::span<const std::uint8_t> message) override;
    BackendResult sendAt(std::span<const std::uint8_t> message, MidiClock::time_point due) override;
    std::chrono::nanoseconds lead() const override;
    std::chrono::nanoseconds clockBehind() override;
    void prepare(std::span<const std::uint32_t> programChoices) override;

  private:
    EngineBackend& m_backend;
};

/// The programs (programKey) a file's channels take, from its program choices in their order:
/// bank selects, program changes and each channel's first note-on, from a GS reset's state.
std::vector<int> programsTaken(std::span<const std::uint32_t> choices) {
    std::array<int, 16> bank{};
    std::array<int, 16> program{};
    std::vector<int> keys;
    for (const std::uint32_t word : choices) {
        const ShortMessageBytes message = unpackShortMessage(word);
        const int status = message.bytes[0];
        const auto channel = static_cast<std::size_t>(status & 0x0F);
        const int kind = status & 0xF0;
        if (kind == 0xB0 && message.bytes[1] == 0) {
            bank[channel] = message.bytes[2];
            continue;
        }
        if (kind == 0xC0) {
            program[channel] = message.bytes[1];
        } else if (kind != 0x90) {
            continue;
        }
        const int key = channel == DRUM_CHANNEL ? programKey(DRUM_BANK, program[channel])
                                                : programKey(bank[channel], program[channel]);
        if (std::find(keys.begin(), keys.end(), key) == keys.end()) {
            keys.push_back(key);
        }
    }
    return keys;
}

class EngineBackend final : public MidiBackend {
  public:
    explicit EngineBackend(SynthConfig config) : m_config(std::move(config)) {}

    ~EngineBackend() override {
        m_output.stop();
        m_feed.reset();  // its worker and sequencer before the engine
    }

    std::vector<std::string> listPorts() override { return {SYNTH_DEVICE_NAME}; }

    std::unique_ptr<MidiConnection> open(std::size_t port, BackendResult& result) override {
        if (port != 0) {
            result = BackendResult::NoSuchPort;
            return nullptr;
        }
        // One engine, one sound output: the device opens once at a time.
        if (m_output.running()) {
            result = BackendResult::Busy;
            return nullptr;
        }
        if (!m_module) {
            auto module = std::make_unique<GsSynth>(m_config, SoundFontLoad::Later);
            if (!module->canLoad()) {
                result = BackendResult::NoOutput;
                return nullptr;
            }
            m_module = std::move(module);
        }
        if (!m_feed) {
            // The SoundFont is read by the feed's worker while the caller goes on (a start-up
            // waits after its first message anyway); what it sends meanwhile is kept and played
            // in order once it is in.
            auto feed = std::make_unique<EngineFeed>(*m_module);
            if (!feed->start()) {
                result = BackendResult::NoOutput;
                return nullptr;
            }
            m_feed = std::move(feed);
        }
        if (!m_output.start(m_module->settings(), m_module->engine(), m_config)) {
            result = BackendResult::NoOutput;
            return nullptr;
        }
        m_feed->setSounding(true);
        {
            // The new output's clock is read against the steady clock afresh.
            const std::lock_guard lock(m_clockMutex);
            m_anchored = false;
            m_behind = 0;
            m_answered = 0;
        }
        result = BackendResult::Done;
        return std::make_unique<EngineConnection>(*this);
    }

    BackendResult deliver(std::span<const std::uint8_t> message) {
        return m_feed->send(message, std::nullopt);
    }

    /// A message at its time on the engine's clock: the engine plays it as it renders the
    /// block that holds that time.
    BackendResult deliverAt(std::span<const std::uint8_t> message, MidiClock::time_point due) {
        if (message.size() > MidiQueue::MAX_MESSAGE) {
            return BackendResult::BadMessage;
        }
        const std::lock_guard lock(m_clockMutex);
        return m_feed->send(message, engineTick(due));
    }

    std::chrono::nanoseconds lead() const { return m_output.lead(); }

    /// How far the engine's clock stands behind the steady clock, by the times it stood still.
    std::chrono::nanoseconds clockBehind() {
        const std::lock_guard lock(m_clockMutex);
        followEngineClock();
        m_answered = m_behind;
        return std::chrono::milliseconds(m_answered);
    }

    void prepare(std::span<const std::uint32_t> programChoices) {
        const std::vector<int> programs = programsTaken(programChoices);
        m_feed->prepare(programs);
    }

    void closed() {
        // What waits for its time goes now, in its order, before the sound stops.
        m_feed->finish();
        m_output.stop();
        m_feed->setSounding(false);
    }

  private:
    static long long ms(MidiClock::duration d) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
    }

    /// Reads the two clocks together once; under m_clockMutex. Read once, they give every
    /// message the same distance, however the engine's tick steps ahead and back as it renders.
    unsigned int anchorClocks() {
        const unsigned int now = m_feed->engineMs();
        if (!m_anchored) {
            m_anchored = true;
            m_anchor = MidiClock::now();
            m_anchorTick = now;
        }
        return now;
    }

    /// Where the engine's clock fell short of the steady clock by more than it ever does while
    /// it runs, it stood still that long: it is the more behind (less, where it ran fast).
    /// Under m_clockMutex.
    void followEngineClock() {
        const unsigned int now = anchorClocks();
        const long long expected =
            static_cast<long long>(m_anchorTick) + ms(MidiClock::now() - m_anchor) - m_behind;
        const long long shortfall = expected - static_cast<long long>(now);
        if (std::abs(shortfall) > CLOCKS_APART.count() + ms(m_output.lead())) {
            m_behind += shortfall;
        }
    }

    /// The engine's tick (milliseconds as it renders) of a moment of the steady clock, read back
    /// with what clockBehind() last answered. Under m_clockMutex.
    unsigned int engineTick(MidiClock::time_point moment) {
        const unsigned int now = anchorClocks();
        const long long tick =
            static_cast<long long>(m_anchorTick) + ms(moment - m_anchor) - m_answered;
        m_lastTick = std::max({m_lastTick, now, static_cast<unsigned int>(std::max(tick, 0LL))});
        return m_lastTick;
    }

    SynthConfig m_config;
    std::unique_ptr<GsSynth> m_module;
    std::unique_ptr<EngineFeed> m_feed;
    SoundOutput m_output;
    std::mutex m_clockMutex;
    bool m_anchored = false;
    MidiClock::time_point m_anchor;
    unsigned int m_anchorTick = 0;
    unsigned int m_lastTick = 0;
    long long m_behind = 0;    // milliseconds the engine's clock stood still since the anchor
    long long m_answered = 0;  // m_behind as clockBehind() last answered
};

EngineConnection::~EngineConnection() {
    m_backend.closed();
}

BackendResult EngineConnection::send(std::span<const std::uint8_t> message) {
    return m_backend.deliver(message);
}

BackendResult EngineConnection::sendAt(std::span<const std::uint8_t> message,
                                       MidiClock::time_point due) {
    return m_backend.deliverAt(message, due);
}

std::chrono::nanoseconds EngineConnection::lead() const {
    return m_backend.lead();
}

std::chrono::nanoseconds EngineConnection::clockBehind() {
    return m_backend.clockBehind();
}

void EngineConnection::prepare(std::span<const std::uint32_t> programChoices) {
    m_backend.prepare(programChoices);
}

}  // namespace

std::unique_ptr<MidiBackend> makeEngineBackend(const SynthConfig& config) {
    // A JACK client that may start a server blocks for seconds when there is none.
    // NOLINTNEXTLINE(concurrency-mt-unsafe): before the engine's threads; no other reads it now
    ::setenv("JACK_NO_START_SERVER", "1", 1);
    return std::make_unique<EngineBackend>(config);
}

}  // namespace tonvel::synth
