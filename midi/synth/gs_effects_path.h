#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <vector>

#include "midi/synth/gs_sysex.h"

namespace tonvel::synth {

/// The GS delay's time centre 0x01-0x73 in milliseconds: 0.1 ms to 1 s, 340 ms at 0x61.
double gsDelayTimeMs(int value);
/// A left or right time ratio 1-120 as a factor of the centre's time: 100/24 % a step.
double gsDelayRatio(int value);
/// The delay's feedback 0-127: (value - 64) / 64 of the centre's repeat, at most 98 % either way.
double gsDelayFeedback(int value);
/// A pre-LPF 0-7 as the cutoff of a one-pole low pass in Hz; 0 (no filter) for 0.
double gsPreLpfCutoffHz(int value);
/// The echo time of the reverb characters that are delays (6 Delay, 7 Panning Delay), from the
/// reverb time 0-127: 3.4 ms a step from 3.4 ms, 221 ms at the initial 64.
double gsReverbDelayTimeMs(int reverbTime);
/// The repeat of those characters from the reverb delay feedback 0-127: 0 to 98 %.
double gsReverbDelayFeedback(int value);
/// The reverb's pre-delay 0-127 in milliseconds: one a step.
double gsReverbPredelayMs(int value);
/// The chorus delay 0-127 as a delay before the engine's chorus, in milliseconds: 0.1 a step.
double gsChorusPredelayMs(int value);

/// The buffers of one run of the effects path, as the engine's mixer hands them over: each
/// channel's dry stereo output (MIDI channel n on group n), and the reverb and chorus send buses
/// before the engine's reverb and chorus take them. The path writes the whole dry mix and its
/// own effects into group 0, silence into the other groups, and the buses the engine's effects
/// are to take.
struct EffectsBuffers {
    static constexpr std::size_t GROUPS = 16;
    std::array<float*, GROUPS> left{};
    std::array<float*, GROUPS> right{};
    float* reverbSend = nullptr;
    float* chorusSend = nullptr;
};

/// What a GS module has between its parts and its effects and the engine has not: the delay
/// (40 01 50-5A) fed by each part's send (controller 94) and by the chorus, the reverb
/// characters that are delays with their feedback, the reverb's pre-delay, the chorus's pre-LPF
/// and delay, and the sends of the chorus and the delay to the reverb.
///
/// The settings come from the module's thread, the runs from the engine's audio thread: the
/// settings are handed over through atomics, and a run never waits nor allocates.
///
/// The chorus sends to the reverb and the delay take the chorus's input bus (the parts' chorus
/// sends) at the chorus's level, as the engine gives no way to feed its chorus's output back.
class GsEffectsPath {
  public:
    explicit GsEffectsPath(double sampleRate);

    /// Takes the system effects as the module keeps them.
    void setEffects(const GsEffects& effects);
    /// The engine renders at another rate from now on (a JACK server's): the effects keep their
    /// times. The lines were made for the larger of the first rate and 48 kHz; at a higher rate
    /// the longest times are cut to what they hold.
    void setSampleRate(double sampleRate);
    /// A part's delay send (controller 94), 0-127.
    void setDelaySend(int channel, int value);
    /// Whether the engine's reverb is to run: not for the characters that are delays, which
    /// this path plays instead.
    static bool engineReverbRuns(const GsEffects& effects);

    /// One run of frames samples, on the audio thread.
    void run(const EffectsBuffers& buffers, std::size_t frames);

    /// The engine's host let go of the path (any thread); whether it did, once.
    void detached() { m_detached = true; }
    bool takeDetached() { return m_detached.exchange(false); }

  private:
    struct Line {
        std::vector<float> samples;
        std::size_t mask = 0;
        std::size_t write = 0;
        void allocate(std::size_t longest);
        /// What was pushed that many pushes before the next (at least 1).
        float ago(std::size_t pushes) const { return samples[(write + 1 - pushes) & mask]; }
        void push(float value) {
            write = (write + 1) & mask;
            samples[write] = value;
        }
    };
    struct OnePole {
        float state = 0.0F;
        float process(float in, float coefficient) {
            state += coefficient * (in - state);
            return state;
        }
    };
    static constexpr std::size_t RUN_CAPACITY = 1024;
    // Below this a value pushed into the delay counts as silence (-200 dB).
    static constexpr float QUIET = 1e-10F;
    void runPart(const EffectsBuffers& buffers, std::size_t frames);
    void runDelay(bool fed, float* left, float* right, float* reverbBus, std::size_t frames);
    void runReverbBus(float* left, float* right, float* reverbBus, std::size_t frames);
    std::size_t samplesOf(double ms) const;
    /// At most what a line holds, at least one.
    static std::size_t fit(std::size_t samples, const Line& line);
    float lowPassCoefficient(double cutoffHz) const;

    double m_sampleRate;
    GsEffects m_effects;  // the last taken, for a change of rate
    // Handed over from the module's thread.
    std::array<std::atomic<float>, EffectsBuffers::GROUPS> m_delaySend{};
    std::atomic<float> m_delayLevel{0.0F};
    std::atomic<float> m_delayCentre{0.0F}, m_delayLeft{0.0F}, m_delayRight{0.0F};
    std::atomic<std::size_t> m_delayCentreTime{1}, m_delayLeftTime{1}, m_delayRightTime{1};
    std::atomic<float> m_delayFeedback{0.0F}, m_delayToReverb{0.0F}, m_delayLowPass{1.0F};
    std::atomic<float> m_chorusToDelay{0.0F}, m_chorusToReverb{0.0F}, m_chorusLowPass{1.0F};
    std::atomic<std::size_t> m_chorusPredelay{0};
    std::atomic<std::size_t> m_reverbPredelay{0};
    std::atomic<bool> m_detached{false};
    std::atomic<int> m_reverbDelay{0};  // 0: the engine's reverb; 6 or 7: the character
    std::atomic<std::size_t> m_reverbDelayTime{1};
    std::atomic<float> m_reverbDelayFeedback{0.0F}, m_reverbDelayLevel{0.0F}, m_reverbLowPass{1.0F};
    // The audio thread's own.
    Line m_delay, m_reverbPredelayLine, m_chorusPredelayLine, m_echoLeft, m_echoRight;
    OnePole m_delayFilter, m_chorusFilter, m_reverbFilter;
    std::vector<float> m_delayIn;  // what the delay takes in one run
    std::size_t m_delayQuiet = 0;  // pushes of silence in a row into the delay
};

}  // namespace tonvel::synth
