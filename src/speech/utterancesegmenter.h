#pragma once

#include <cstdint>
#include <deque>
#include <vector>

// Cuts a stream of 16 kHz mono audio into utterances for a recogniser that hears whole
// utterances: speech starts where the level rises clearly above the room's background and ends
// after a stretch of quiet. The background is the quietest 10 ms frame heard lately (it creeps
// up by about 3 dB a second, so a louder room is learnt again), never below a plain floor.
class UtteranceSegmenter
{
public:
    static constexpr int sampleRate = 16000;
    static constexpr int frame = sampleRate / 100; // 10 ms

    struct Utterance
    {
        std::vector<float> samples; // from a little before the voice to a little after it
        std::int64_t start = 0; // first sample of the voice, counted from the stream's start
        std::int64_t end = 0; // one past its last sample
    };

    struct Tuning
    {
        int onsetFrames = 3; // speech frames in a row that start an utterance
        int endFrames = 45; // quiet frames that end it
        int minimumSpeechFrames = 15; // shorter voices are taken for noise
        int prerollFrames = 20; // kept before the voice
        int tailFrames = 20; // kept after it
        std::int64_t longest = 20 * sampleRate; // then cut at the next short quiet
        int shortQuietFrames = 15;
        std::int64_t hardLimit = 23 * sampleRate;
    };

    UtteranceSegmenter();
    explicit UtteranceSegmenter(const Tuning &tuning);

    // Adds audio; finished utterances are appended to `done`. Muted audio (zeros) never learns
    // the background.
    void add(const std::int16_t *samples, std::size_t count, bool muted,
        std::vector<Utterance> &done);
    // Ends the utterance under way, if any, into `done`.
    void finish(std::vector<Utterance> &done);

    bool inSpeech() const { return m_inSpeech; }
    // The audio of the utterance under way so far (empty outside speech).
    const std::vector<float> &current() const { return m_current; }
    std::int64_t currentStart() const { return m_start; }
    // Samples fed so far.
    std::int64_t position() const { return m_position; }

private:
    void addFrame(const std::int16_t *samples, std::size_t count, bool muted,
        std::vector<Utterance> &done);
    void close(std::vector<Utterance> &done, std::int64_t keepQuietFrames);

    Tuning m_tuning;
    double m_background = 1.0;
    std::int64_t m_position = 0;
    bool m_inSpeech = false;
    int m_speechRun = 0; // speech frames in a row
    int m_quietRun = 0; // quiet frames in a row
    int m_speechFrames = 0; // in the utterance under way
    std::int64_t m_start = 0;
    std::int64_t m_lastVoice = 0; // end of the last speech frame
    std::vector<float> m_current;
    std::deque<float> m_preroll;
    std::vector<std::int16_t> m_partial; // an incomplete frame
};
