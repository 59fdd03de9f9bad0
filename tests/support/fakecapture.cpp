#include "fakecapture.h"

#include <QFileInfo>

#include <stdexcept>

// Matches by prefix in call order, so "camera.start" also finds "camera.startRecording" entries.
QStringList CallLog::matching(const QString &prefix) const
{
    QStringList result;
    for (const QString &call : calls) {
        if (call.startsWith(prefix))
            result.append(call);
    }
    return result;
}

QCoro::Task<CameraControl::Access> FakeCamera::requestAccess()
{
    m_log->add(QStringLiteral("camera.requestAccess"));
    co_await accessGate.wait();
    co_return access;
}

void FakeCamera::start()
{
    m_log->add(QStringLiteral("camera.start"));
    running = true;
}

QCoro::Task<std::optional<MonotonicTime>> FakeCamera::startRecording(QString file)
{
    // Only the file name is logged, so entries do not depend on the folder.
    m_log->add(QStringLiteral("camera.startRecording ") + QFileInfo(file).fileName());
    lastFile = file;
    co_await startGate.wait();
    // Checked after the wait, so a change made while the gate was closed still decides the result.
    if (!running || recording || !recordingStarts)
        co_return std::nullopt;
    recording = true;
    co_return m_timing.now();
}

QCoro::Task<> FakeCamera::stopRecording()
{
    m_log->add(QStringLiteral("camera.stopRecording"));
    co_await stopGate.wait();
    recording = false;
}

QCoro::Task<std::optional<MonotonicTime>> FakeScreen::start(QString file)
{
    m_log->add(QStringLiteral("screen.start ") + QFileInfo(file).fileName());
    lastFile = file;
    // Waiting is announced only when the gate is closed; with an open gate the start goes straight
    // on.
    if (!choiceGate.isOpen()) {
        tellAwaiting(true);
        co_await choiceGate.wait();
        tellAwaiting(false);
    }
    if (startFailure)
        throw std::runtime_error(startFailure->toStdString());
    if (!recordingStarts)
        co_return std::nullopt;
    recording = true;
    co_return m_timing.now();
}

QCoro::Task<> FakeScreen::stop()
{
    m_log->add(QStringLiteral("screen.stop"));
    recording = false;
    co_return;
}

QCoro::Task<bool> FakeTranscriber::requestAccess()
{
    m_log->add(QStringLiteral("transcriber.requestAccess"));
    co_return access;
}

QCoro::Task<> FakeTranscriber::start(
    QString localeID, QStringList contextualStrings, MonotonicTime sessionStart, QString materials)
{
    m_log->add(QStringLiteral("transcriber.start ") + localeID);
    lastLocale = localeID;
    lastVocabulary = contextualStrings;
    lastMaterials = materials;
    lastSessionStart = sessionStart;
    // The arguments are already stored, so they can be inspected after a failed start, which
    // leaves running unchanged.
    if (startFailure)
        throw std::runtime_error(startFailure->toStdString());
    running = true;
    co_return;
}

QCoro::Task<> FakeTranscriber::flush()
{
    m_log->add(QStringLiteral("transcriber.flush"));
    co_await flushGate.wait();
    // Taken after the wait, so results queued meanwhile are included. Emptying the list first
    // means a second flush does not deliver them again.
    const QList<Final> finals = std::exchange(onFlush, {});
    for (const Final &result : finals)
        emitFinal(result.start, result.end, result.text);
}

QCoro::Task<> FakeTranscriber::stop()
{
    m_log->add(QStringLiteral("transcriber.stop"));
    running = false;
    co_return;
}

void FakeTranscriber::emitFinal(double start, double end, const QString &text)
{
    // State is updated before the callback, which therefore sees no pending text and the new
    // speech time.
    pendingText.clear();
    speechAt = m_timing.now();
    if (m_onFinal)
        m_onFinal(start, end, text);
}

void FakeSpeaker::speak(const QString &text)
{
    m_log->add(QStringLiteral("speaker.speak"));
    spoken.append(text);
    speaking = true;
    if (m_onSpeakingChanged)
        m_onSpeakingChanged(true);
}

void FakeSpeaker::stop()
{
    m_log->add(QStringLiteral("speaker.stop"));
    speaking = false;
    if (m_onSpeakingChanged)
        m_onSpeakingChanged(false);
}

void FakeSpeaker::fail(const QString &reason)
{
    // The failure is reported before speaking turns false, so a listener knows the reason when the
    // speech ends.
    if (m_onFailure)
        m_onFailure(reason);
    finish();
}

void FakeSpeaker::finish()
{
    speaking = false;
    if (m_onSpeakingChanged)
        m_onSpeakingChanged(false);
}
