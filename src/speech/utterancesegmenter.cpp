/*
 * Regroups incoming samples into 10 ms frames, judges each as speech or quiet by its level, and
 * lets runs of such frames open and close an utterance. Outside speech the audio only fills a
 * rolling lead-in; inside it grows the current utterance, which is trimmed and handed over at the
 * end. Positions are sample counts from the stream's start, so one object serves one stream fed in
 * order, and finish() must follow the last add() to get an utterance still open.
 */
#include "utterancesegmenter.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double plainFloor = 0.006; // about -44 dBFS
constexpr double aboveBackground = 4.0; // 12 dB
constexpr double backgroundCreep = 1.0035; // per frame: about 3 dB a second

} // namespace

UtteranceSegmenter::UtteranceSegmenter()
    : UtteranceSegmenter(Tuning {})
{ }

UtteranceSegmenter::UtteranceSegmenter(const Tuning &tuning)
    : m_tuning(tuning)
{ }

void UtteranceSegmenter::add(
    const std::int16_t *samples, std::size_t count, bool muted, std::vector<Utterance> &done)
{
    std::size_t at = 0;
    if (!m_partial.empty()) {
        const std::size_t take = std::min(count, std::size_t(frame) - m_partial.size());
        m_partial.insert(m_partial.end(), samples, samples + take);
        at = take;
        // Without this return the assign below would empty m_partial and lose the samples just
        // stored. When the frame fills, 100 held samples and a block of 400 give one frame from
        // 100 + 60, two more from the block, and 20 samples held over.
        if (m_partial.size() < std::size_t(frame))
            return;
        addFrame(m_partial.data(), m_partial.size(), muted, done);
        m_partial.clear();
    }
    for (; at + frame <= count; at += frame)
        addFrame(samples + at, frame, muted, done);
    m_partial.assign(samples + at, samples + count);
}

void UtteranceSegmenter::addFrame(
    const std::int16_t *samples, std::size_t count, bool muted, std::vector<Utterance> &done)
{
    double sum = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const double x = samples[i] / 32768.0;
        sum += x * x;
    }
    const double rms = std::sqrt(sum / double(count));
    // Zeros from muting would set the background to 0, and a multiplied 0 never creeps up again.
    // Muted frames still count as quiet and move the position, so a mute can end an utterance.
    if (!muted)
        m_background = std::min(rms, m_background * backgroundCreep);
    const bool speech = !muted && rms > std::max(plainFloor, m_background * aboveBackground);

    m_position += std::int64_t(count);
    m_speechRun = speech ? m_speechRun + 1 : 0;
    m_quietRun = speech ? 0 : m_quietRun + 1;

    auto append = [this](const std::int16_t *s, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i)
            m_current.push_back(s[i] / 32768.0f);
    };

    if (!m_inSpeech) {
        for (std::size_t i = 0; i < count; ++i)
            m_preroll.push_back(samples[i] / 32768.0f);
        const std::size_t keep = std::size_t(m_tuning.prerollFrames + m_tuning.onsetFrames) * frame;
        while (m_preroll.size() > keep)
            m_preroll.pop_front();
        if (m_speechRun < m_tuning.onsetFrames)
            return;
        // The voice began onsetFrames ago; the audio before it is kept as lead-in.
        m_inSpeech = true;
        // m_start leaves out the lead-in: at the default tuning, the utterance's samples begin up
        // to 20 frames (3200 samples) before it.
        m_start = m_position - std::int64_t(m_tuning.onsetFrames) * frame;
        m_lastVoice = m_position;
        m_speechFrames = m_tuning.onsetFrames;
        m_current.assign(m_preroll.begin(), m_preroll.end());
        m_preroll.clear();
        return;
    }

    append(samples, count);
    if (speech) {
        ++m_speechFrames;
        m_lastVoice = m_position;
    }
    const std::int64_t length = m_position - m_start;
    if (m_quietRun >= m_tuning.endFrames) {
        close(done, m_tuning.tailFrames);
        return;
    }
    // A long stretch of speech is ended at a short quiet, so no word is cut in two; only past
    // the hard limit wherever it is.
    if ((length >= m_tuning.longest && m_quietRun >= m_tuning.shortQuietFrames)
        || length >= m_tuning.hardLimit) {
        close(done, std::min<std::int64_t>(m_quietRun, m_tuning.tailFrames));
    }
}

void UtteranceSegmenter::close(std::vector<Utterance> &done, std::int64_t keepQuietFrames)
{
    if (!m_inSpeech)
        return;
    m_inSpeech = false;
    Utterance u;
    u.start = m_start;
    u.end = m_lastVoice;
    // Quiet beyond the tail is dropped: it only costs recognition time.
    const std::int64_t quietSamples = m_position - m_lastVoice;
    // When 45 quiet frames end the utterance and 20 are kept, 25 frames (4000 samples) are cut
    // off.
    const std::int64_t drop = std::max<std::int64_t>(0, quietSamples - keepQuietFrames * frame);
    m_current.resize(m_current.size() - std::size_t(std::min<std::int64_t>(drop, std::int64_t(m_current.size()))));
    u.samples = std::move(m_current);
    m_current.clear();
    // Voice that runs on past the hard limit has to pass the onset again; its first frames wait in
    // the preroll meanwhile and open the next utterance.
    m_speechRun = 0;
    m_quietRun = 0;
    if (m_speechFrames >= m_tuning.minimumSpeechFrames)
        done.push_back(std::move(u));
    m_speechFrames = 0;
}

void UtteranceSegmenter::finish(std::vector<Utterance> &done)
{
    close(done, m_tuning.tailFrames);
}
