#include "midi/synth/gs_effects_path.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>

namespace tonvel::synth {

namespace {

/// The delay time centre rises in segments of equal steps: from each value on, the time in ms
/// and the step.
struct TimeSegment {
    int from;
    double ms;
    double step;
};
constexpr std::array<TimeSegment, 9> DELAY_TIME_SEGMENTS{{
    {0x01, 0.1, 0.1},
    {0x14, 2.0, 0.2},
    {0x23, 5.0, 0.5},
    {0x2D, 10.0, 1.0},
    {0x37, 20.0, 2.0},
    {0x46, 50.0, 5.0},
    {0x50, 100.0, 10.0},
    {0x5A, 200.0, 20.0},
    {0x69, 500.0, 50.0},
}};
constexpr int DELAY_TIME_LAST = 0x73;
constexpr double LONGEST_DELAY_MS = 1000.0;
constexpr double LONGEST_REVERB_DELAY_MS = 128 * 3.4;
constexpr double LONGEST_REVERB_PREDELAY_MS = 127.0;
constexpr double LONGEST_CHORUS_PREDELAY_MS = 12.7;
constexpr double MOST_FEEDBACK = 0.98;
constexpr std::array<double, 8> PRE_LPF_CUTOFF_HZ{0.0,    8000.0, 5000.0, 3200.0,
                                                  2000.0, 1250.0, 800.0,  500.0};
constexpr int DELAY_CHARACTER = 6;
constexpr int PANNING_DELAY_CHARACTER = 7;

float level(int value) {
    return static_cast<float>(std::clamp(value, 0, 127) / 127.0);
}

// The delay's parameters in GsEffects::delay, after the macro at 40 01 50.
enum DelayField : std::size_t {
    DELAY_PRE_LPF = 1,
    DELAY_TIME_CENTRE,
    DELAY_RATIO_LEFT,
    DELAY_RATIO_RIGHT,
    DELAY_LEVEL_CENTRE,
    DELAY_LEVEL_LEFT,
    DELAY_LEVEL_RIGHT,
    DELAY_LEVEL,
    DELAY_FEEDBACK,
    DELAY_TO_REVERB,
};

}  // namespace

double gsDelayTimeMs(int value) {
    value = std::clamp(value, DELAY_TIME_SEGMENTS.front().from, DELAY_TIME_LAST);
    const auto segment = std::find_if(DELAY_TIME_SEGMENTS.rbegin(), DELAY_TIME_SEGMENTS.rend(),
                                      [value](const TimeSegment& s) { return s.from <= value; });
    return segment->ms + segment->step * (value - segment->from);
}

double gsDelayRatio(int value) {
    return std::clamp(value, 1, 120) / 24.0;
}

double gsDelayFeedback(int value) {
    return std::clamp((std::clamp(value, 0, 127) - 64) / 64.0, -MOST_FEEDBACK, MOST_FEEDBACK);
}

double gsPreLpfCutoffHz(int value) {
    return PRE_LPF_CUTOFF_HZ[static_cast<std::size_t>(std::clamp(value, 0, 7))];
}

double gsReverbDelayTimeMs(int reverbTime) {
    return (std::clamp(reverbTime, 0, 127) + 1) * 3.4;
}

double gsReverbDelayFeedback(int value) {
    return std::clamp(value, 0, 127) / 127.0 * MOST_FEEDBACK;
}

double gsReverbPredelayMs(int value) {
    return std::clamp(value, 0, 127);
}

double gsChorusPredelayMs(int value) {
    return std::clamp(value, 0, 127) / 10.0;
}

void GsEffectsPath::Line::allocate(std::size_t longest) {
    samples.assign(std::bit_ceil(longest + 1), 0.0F);
    mask = samples.size() - 1;
}

GsEffectsPath::GsEffectsPath(double sampleRate) : m_sampleRate(std::max(sampleRate, 48000.0)) {
    m_delay.allocate(samplesOf(LONGEST_DELAY_MS));
    m_echoLeft.allocate(samplesOf(LONGEST_REVERB_DELAY_MS));
    m_echoRight.allocate(samplesOf(LONGEST_REVERB_DELAY_MS));
    m_reverbPredelayLine.allocate(samplesOf(LONGEST_REVERB_PREDELAY_MS));
    m_chorusPredelayLine.allocate(samplesOf(LONGEST_CHORUS_PREDELAY_MS));
    m_sampleRate = sampleRate;
    m_delayIn.resize(RUN_CAPACITY);
    m_delayQuiet = m_delay.samples.size();
    setEffects(GsEffects{});
}

void GsEffectsPath::setSampleRate(double sampleRate) {
    if (sampleRate > 0.0 && sampleRate != m_sampleRate) {
        m_sampleRate = sampleRate;
        setEffects(m_effects);
    }
}

std::size_t GsEffectsPath::fit(std::size_t samples, const Line& line) {
    return std::clamp<std::size_t>(samples, 1, line.samples.size() - 1);
}

std::size_t GsEffectsPath::samplesOf(double ms) const {
    return static_cast<std::size_t>(std::lround(ms * m_sampleRate / 1000.0));
}

float GsEffectsPath::lowPassCoefficient(double cutoffHz) const {
    if (cutoffHz <= 0.0) {
        return 1.0F;  // no filter
    }
    return static_cast<float>(1.0 - std::exp(-2.0 * std::numbers::pi * cutoffHz / m_sampleRate));
}

bool GsEffectsPath::engineReverbRuns(const GsEffects& effects) {
    return effects.reverbCharacter != DELAY_CHARACTER &&
           effects.reverbCharacter != PANNING_DELAY_CHARACTER;
}

void GsEffectsPath::setEffects(const GsEffects& e) {
    m_effects = e;
    const auto& d = e.delay;
    const double centreMs = gsDelayTimeMs(d[DELAY_TIME_CENTRE]);
    const auto tap = [&](double ms) {
        return fit(samplesOf(std::min(ms, LONGEST_DELAY_MS)), m_delay);
    };
    m_delayCentreTime = tap(centreMs);
    m_delayLeftTime = tap(centreMs * gsDelayRatio(d[DELAY_RATIO_LEFT]));
    m_delayRightTime = tap(centreMs * gsDelayRatio(d[DELAY_RATIO_RIGHT]));
    m_delayCentre = level(d[DELAY_LEVEL_CENTRE]);
    m_delayLeft = level(d[DELAY_LEVEL_LEFT]);
    m_delayRight = level(d[DELAY_LEVEL_RIGHT]);
    m_delayLevel = level(d[DELAY_LEVEL]);
    m_delayFeedback = static_cast<float>(gsDelayFeedback(d[DELAY_FEEDBACK]));
    m_delayToReverb = level(d[DELAY_TO_REVERB]);
    m_delayLowPass = lowPassCoefficient(gsPreLpfCutoffHz(d[DELAY_PRE_LPF]));

    // The chorus sound the engine would give at its level.
    const float chorusLevel = static_cast<float>(chorusSettings(e).level);
    m_chorusToDelay = chorusLevel * level(e.chorusSendToDelay);
    m_chorusToReverb = chorusLevel * level(e.chorusSendToReverb);
    m_chorusLowPass = lowPassCoefficient(gsPreLpfCutoffHz(e.chorusPreLpf));
    m_chorusPredelay = e.chorusDelay == 0 ? 0
                                          : fit(samplesOf(gsChorusPredelayMs(e.chorusDelay)),
                                                m_chorusPredelayLine);

    m_reverbPredelay = e.reverbPredelay == 0 ? 0
                                             : fit(samplesOf(gsReverbPredelayMs(e.reverbPredelay)),
                                                   m_reverbPredelayLine);
    m_reverbDelayTime = fit(samplesOf(gsReverbDelayTimeMs(e.reverbTime)), m_echoLeft);
    m_reverbDelayFeedback = static_cast<float>(gsReverbDelayFeedback(e.reverbDelayFeedback));
    m_reverbDelayLevel = level(e.reverbLevel);
    m_reverbLowPass = lowPassCoefficient(gsPreLpfCutoffHz(e.reverbPreLpf));
    m_reverbDelay = engineReverbRuns(e) ? 0 : e.reverbCharacter;
}

void GsEffectsPath::setDelaySend(int channel, int value) {
    if (channel >= 0 && channel < static_cast<int>(EffectsBuffers::GROUPS)) {
        m_delaySend[static_cast<std::size_t>(channel)] = level(value);
    }
}

void GsEffectsPath::run(const EffectsBuffers& b, std::size_t frames) {
    for (std::size_t done = 0; done < frames; done += RUN_CAPACITY) {
        EffectsBuffers part = b;
        for (std::size_t g = 0; g < EffectsBuffers::GROUPS; ++g) {
            part.left[g] += done;
            part.right[g] += done;
        }
        part.reverbSend += done;
        part.chorusSend += done;
        runPart(part, std::min(RUN_CAPACITY, frames - done));
    }
}

void GsEffectsPath::runPart(const EffectsBuffers& b, std::size_t frames) {
    float* left = b.left[0];
    float* right = b.right[0];

    // What the parts send to the delay, then every part into the first group. A pass a group
    // at a time (which the compiler makes vector code of) costs the engine's render little.
    bool delayFed = false;
    float* const delayIn = m_delayIn.data();
    std::fill_n(delayIn, frames, 0.0F);
    for (std::size_t g = 0; g < EffectsBuffers::GROUPS; ++g) {
        const float send = 0.5F * m_delaySend[g].load(std::memory_order_relaxed);
        if (send > 0.0F) {
            delayFed = true;
            const float* l = b.left[g];
            const float* r = b.right[g];
            for (std::size_t i = 0; i < frames; ++i) {
                delayIn[i] += send * (l[i] + r[i]);
            }
        }
    }
    for (std::size_t g = 1; g < EffectsBuffers::GROUPS; ++g) {
        float* l = b.left[g];
        float* r = b.right[g];
        for (std::size_t i = 0; i < frames; ++i) {
            left[i] += l[i];
            right[i] += r[i];
        }
        std::fill_n(l, frames, 0.0F);
        std::fill_n(r, frames, 0.0F);
    }

    // The chorus's input bus: its share to the delay and the reverb, then its pre-LPF and delay.
    float* const chorusBus = b.chorusSend;
    const float chorusToDelay = m_chorusToDelay;
    const float chorusToReverb = m_chorusToReverb;
    if (chorusToDelay > 0.0F) {
        delayFed = true;
        for (std::size_t i = 0; i < frames; ++i) {
            delayIn[i] += chorusToDelay * chorusBus[i];
        }
    }
    float* const reverbBus = b.reverbSend;
    if (chorusToReverb > 0.0F) {
        for (std::size_t i = 0; i < frames; ++i) {
            reverbBus[i] += chorusToReverb * chorusBus[i];
        }
    }
    const float chorusLowPass = m_chorusLowPass;
    const std::size_t chorusPredelay = m_chorusPredelay;
    if (chorusLowPass < 1.0F || chorusPredelay != 0) {
        for (std::size_t i = 0; i < frames; ++i) {
            const float in = chorusLowPass < 1.0F
                                 ? m_chorusFilter.process(chorusBus[i], chorusLowPass)
                                 : chorusBus[i];
            m_chorusPredelayLine.push(in);
            chorusBus[i] = chorusPredelay == 0 ? in : m_chorusPredelayLine.ago(chorusPredelay);
        }
    }

    runDelay(delayFed, left, right, reverbBus, frames);
    runReverbBus(left, right, reverbBus, frames);
}

void GsEffectsPath::runDelay(bool fed, float* left, float* right, float* reverbBus,
                             std::size_t frames) {
    // A line that has had nothing but silence for its whole length holds silence: until it is
    // fed again there is nothing to run.
    if (!fed && m_delayQuiet >= m_delay.samples.size()) {
        return;
    }
    const float delayLevel = m_delayLevel;
    const float centreLevel = m_delayCentre;
    const float leftLevel = m_delayLeft;
    const float rightLevel = m_delayRight;
    const std::size_t centreTime = m_delayCentreTime;
    const std::size_t leftTime = m_delayLeftTime;
    const std::size_t rightTime = m_delayRightTime;
    const float feedback = m_delayFeedback;
    const float toReverb = 0.5F * m_delayToReverb;
    const float lowPass = m_delayLowPass;
    const float* const delayIn = m_delayIn.data();
    for (std::size_t i = 0; i < frames; ++i) {
        const float in = lowPass < 1.0F ? m_delayFilter.process(delayIn[i], lowPass) : delayIn[i];
        const float centre = m_delay.ago(centreTime);
        const float outLeft =
            delayLevel * (centreLevel * centre + leftLevel * m_delay.ago(leftTime));
        const float outRight =
            delayLevel * (centreLevel * centre + rightLevel * m_delay.ago(rightTime));
        const float pushed = in + feedback * centre;
        m_delay.push(pushed);
        m_delayQuiet = std::fabs(pushed) < QUIET ? m_delayQuiet + 1 : 0;
        left[i] += outLeft;
        right[i] += outRight;
        reverbBus[i] += toReverb * (outLeft + outRight);
    }
    if (m_delayQuiet >= m_delay.samples.size()) {
        std::fill(m_delay.samples.begin(), m_delay.samples.end(), 0.0F);
        m_delayFilter.state = 0.0F;
    }
}

void GsEffectsPath::runReverbBus(float* left, float* right, float* reverbBus, std::size_t frames) {
    const std::size_t predelay = m_reverbPredelay;
    const int character = m_reverbDelay;
    if (predelay == 0 && character == 0) {
        return;
    }
    const std::size_t echoTime = m_reverbDelayTime;
    const float echoFeedback = m_reverbDelayFeedback;
    const float echoLevel = m_reverbDelayLevel;
    const float lowPass = m_reverbLowPass;
    for (std::size_t i = 0; i < frames; ++i) {
        float in = reverbBus[i];
        if (predelay != 0) {
            m_reverbPredelayLine.push(in);
            in = m_reverbPredelayLine.ago(predelay);
        }
        if (character == 0) {
            reverbBus[i] = in;
            continue;
        }
        // A delay in place of the reverb; the panning one sends its echoes left and right by
        // turns.
        reverbBus[i] = 0.0F;
        if (lowPass < 1.0F) {
            in = m_reverbFilter.process(in, lowPass);
        }
        const float echoLeft = m_echoLeft.ago(echoTime);
        const float echoRight = m_echoRight.ago(echoTime);
        if (character == PANNING_DELAY_CHARACTER) {
            m_echoLeft.push(in + echoFeedback * echoRight);
            m_echoRight.push(echoFeedback * echoLeft);
            left[i] += echoLevel * echoLeft;
            right[i] += echoLevel * echoRight;
        } else {
            m_echoLeft.push(in + echoFeedback * echoLeft);
            m_echoRight.push(0.0F);
            left[i] += echoLevel * echoLeft;
            right[i] += echoLevel * echoLeft;
        }
    }
}

}  // namespace tonvel::synth
