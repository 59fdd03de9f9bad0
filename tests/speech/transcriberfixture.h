#pragma once

#include "awaittask.h"
#include "captureerror.h"
#include "speechsamples.h"
#include "transcriber.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// What the transcriber tests share: synthesised phrases, one Transcriber (its decoder is loaded
// once per test program) and the finals it delivered.
struct TranscriberFixture
{
    struct Final
    {
        double start = 0;
        double end = 0;
        QString text;
    };

    QTemporaryDir dir;
    SpeechSamples::Clip fox;
    SpeechSamples::Clip please;
    SpeechSamples::Clip hello;
    std::unique_ptr<Transcriber> transcriber;
    QList<Final> finals;

    // Synthesises the phrases and makes the transcriber; throws std::runtime_error on failure.
    void setUp()
    {
        if (!SpeechSamples::missingTools().isEmpty())
            throw std::runtime_error(
                ("missing: " + SpeechSamples::missingTools().join(u' ')).toStdString());
        if (!dir.isValid())
            throw std::runtime_error("no temporary folder");
        fox = SpeechSamples::synthesise(
            dir.path(), "fox", "the quick brown fox jumps over the lazy dog");
        please
            = SpeechSamples::synthesise(dir.path(), "please", "please open the practice session");
        hello = SpeechSamples::synthesise(dir.path(), "hello", "hello there");
        transcriber = std::make_unique<Transcriber>();
    }

    // Fresh settings and an empty list of finals for each test.
    void reset()
    {
        finals.clear();
        transcriber->onFinal = [this](double start, double end, const QString &text) {
            finals.append({ start, end, text });
        };
        transcriber->setMuted(false);
        transcriber->setFlushWait(std::chrono::milliseconds(700));
        transcriber->setStopWait(std::chrono::milliseconds(0));
        transcriber->setMaxUtterance(std::chrono::seconds(20));
        transcriber->setCutGrace(std::chrono::seconds(3));
        transcriber->setSourceDescription({});
    }

    SpeechSamples::Clip compose(const QString &name, const QList<SpeechSamples::Clip> &clips,
        const QList<double> &gaps, double tail, QList<double> *offsets = nullptr)
    {
        return SpeechSamples::compose(dir.path(), name, clips, gaps, tail, offsets);
    }

    // A WAV file as the microphone; realTime plays it at its own pace, else it is decoded as
    // fast as it goes.
    static QString fileSource(const QString &path, bool realTime = false)
    {
        QString source = QStringLiteral("filesrc location=\"%1\" ! wavparse").arg(path);
        if (realTime)
            source += QStringLiteral(" ! identity sync=true");
        return source;
    }

    // Transcribes a whole file as fast as it decodes; true when it ran to the end.
    bool runFile(const QString &path,
        Transcriber::Clock::time_point sessionStart = Transcriber::Clock::now(),
        const QStringList &vocabulary = {}, const QString &materials = {})
    {
        transcriber->setSourceDescription(fileSource(path));
        QSignalSpy ended(transcriber.get(), &Transcriber::audioEnded);
        const TaskOutcome<void> outcome
            = awaitTask(transcriber->start("en-GB", vocabulary, sessionStart, materials));
        if (!outcome.ok()) {
            qWarning("start failed: %s", qPrintable(outcome.error));
            return false;
        }
        return ended.wait(60000);
    }

    QString heard() const
    {
        QStringList texts;
        for (const Final &f : finals)
            texts << f.text;
        return texts.join(u' ');
    }

    static double secondsSince(Transcriber::Clock::time_point from,
        Transcriber::Clock::time_point to = Transcriber::Clock::now())
    {
        return std::chrono::duration<double>(to - from).count();
    }
};
