#include "midi/synth/gs_synth.h"

namespace tonvel::synth {

GsSynth::GsSynth(const SynthConfig& config, SoundFontLoad load) : m_engine(config) {
    if (m_engine.synth() == nullptr) {
        return;
    }
    m_readiness = std::make_unique<EngineReadiness>();
    m_player =
        std::make_unique<EnginePlayer>(m_engine.synth(), m_engine.effectsPath(), *m_readiness);
    m_work = std::make_unique<EngineWork>(m_engine.synth(), m_engine.effectsPath(), *m_readiness,
                                          *m_player);
    if (load == SoundFontLoad::Now && !m_engine.soundFont().empty()) {
        loadSoundFont();
    }
}

bool GsSynth::loadSoundFont() {
    if (!m_work || m_engine.ready() || !m_engine.loadSoundFont()) {
        return m_engine.ready();
    }
    // A module starts in its GS state.
    m_work->setSoundFont(m_engine.soundFontId());
    m_work->reset();
    m_work->trimIfDue();
    return true;
}

void GsSynth::shortMessage(std::uint32_t word) {
    if (m_player) {
        m_engine.followSampleRate();
        m_decoder.decodeWord(word, m_atOnce);
    }
}

void GsSynth::systemExclusive(std::span<const std::uint8_t> message) {
    if (m_player) {
        m_engine.followSampleRate();
        m_decoder.decode(message, m_atOnce);
    }
}

void GsSynth::allNotesOff() {
    if (m_player) {
        m_decoder.decode({}, m_atOnce);
    }
}

void GsSynth::render(float* left, float* right, int frames) {
    if (m_work) {
        // What was played at once is never wanted later: what nobody has is let go of at once.
        m_work->release(EngineWork::Clock::now() + EngineWork::KEPT_WANTED);
        m_work->trimIfDue();
    }
    m_engine.render(left, right, frames);
}

void GsSynth::AtOnce::command(const EngineCommand& command) {
    if (m_synth.m_player->play(command) != Played::Done) {
        m_synth.m_work->play(command);
        m_synth.m_work->trimIfDue();
    }
}

void GsSynth::AtOnce::makeTuning(const TuningToMake& tuning) {
    m_synth.m_work->makeTuning(tuning);
}

void GsSynth::AtOnce::wantProgram(int key) {
    m_synth.m_work->want(key);
}

}  // namespace tonvel::synth
