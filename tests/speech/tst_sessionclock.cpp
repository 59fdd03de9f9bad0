#include "speechsamples.h"
#include "testservices.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <chrono>
#include <cmath>
#include <limits>
#include <vector>

namespace {

constexpr int rate = 16000;

double steadySeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// What the sound server hands a recording client that has listened for a while: parec's raw
// samples of the default source (the null sink's monitor), and when they were heard on the
// steady clock. No read arrives before its last sample was heard, so each arrival bounds the
// moment the first sample was heard; the earliest bound is taken.
class ServerEar
{
public:
    ServerEar()
    {
        QObject::connect(&m_parec, &QProcess::readyReadStandardOutput, &m_parec, [this] {
            const QByteArray bytes = m_parec.readAllStandardOutput();
            const double now = steadySeconds();
            m_pending += bytes;
            const qsizetype whole = m_pending.size() / 2 * 2;
            const auto *data = reinterpret_cast<const std::int16_t *>(m_pending.constData());
            m_samples.insert(m_samples.end(), data, data + whole / 2);
            m_pending.remove(0, whole);
            m_start = std::min(m_start, now - double(m_samples.size()) / rate);
        });
    }
    ~ServerEar()
    {
        m_parec.kill();
        m_parec.waitForFinished(5000);
    }

    // Starts listening and waits for the first half second of sound.
    bool start()
    {
        m_parec.start(QStringLiteral("parec"),
            { "--raw", "--format=s16le", "--rate=16000", "--channels=1", "--latency-msec=10" });
        return m_parec.waitForStarted(10000)
            && QTest::qWaitFor([this] { return m_samples.size() >= rate / 2; }, 30000);
    }

    qint64 heardSamples() const { return qint64(m_samples.size()); }

    // When, on the steady clock, the first 10 ms at or after sample `from` louder than -40 dBFS
    // was heard; NaN when none was.
    double onsetAfter(qint64 from) const
    {
        constexpr std::size_t frame = rate / 100;
        for (std::size_t at = std::size_t(from); at + frame <= m_samples.size(); at += frame) {
            double sum = 0;
            for (std::size_t i = at; i < at + frame; ++i)
                sum += double(m_samples[i]) * m_samples[i];
            if (std::sqrt(sum / frame) / 32768.0 > 0.01)
                return m_start + double(at) / rate;
        }
        return std::numeric_limits<double>::quiet_NaN();
    }

private:
    QProcess m_parec;
    QByteArray m_pending;
    std::vector<std::int16_t> m_samples;
    double m_start = std::numeric_limits<double>::infinity();
};

} // namespace

// Live recognition through the sound server stamps speech on the session clock where the sound
// server heard it, from the first start of a fresh process on: the server delivers a fresh
// client's first samples a second or more after the start, stamped earlier than they were heard.
class TestSessionClock : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        if (!testServiceUp("pulse"))
            QFAIL("needs the PulseAudio server of scripts/with-test-services");
        if (!SpeechSamples::missingTools().isEmpty())
            QFAIL(qPrintable("missing: " + SpeechSamples::missingTools().join(u' ')));
        try {
            m_fox = SpeechSamples::synthesisePadded(
                m_dir.path(), "fox", "the quick brown fox jumps over the lazy dog");
        } catch (const std::exception &e) {
            QFAIL(e.what());
        }
    }

    void everyStartStampsWhereTheVoiceWasHeard()
    {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QStringList lines;
        QByteArray partial;
        connect(&child, &QProcess::readyReadStandardOutput, &child, [&] {
            partial += child.readAllStandardOutput();
            for (qsizetype end; (end = partial.indexOf('\n')) >= 0; partial.remove(0, end + 1))
                lines << QString::fromUtf8(partial.left(end));
        });
        constexpr int starts = 2; // the first of the process, then a later one
        child.start(QStringLiteral(FIRST_START_CHILD), { QString::number(starts) });
        QVERIFY(child.waitForStarted(10000));

        for (int i = 0; i < starts; ++i) {
            QVERIFY2(QTest::qWaitFor([&] { return lines.size() >= 2 * i + 1; }, 60000),
                "the child did not start listening");
            const QStringList listening = lines[2 * i].split(u' ');
            QCOMPARE(listening.value(0), QStringLiteral("listening"));
            const double origin = listening.value(1).toDouble();
            // Only now: a sound server that already records for another client hands the child
            // its first samples at once, and stamps them right.
            ServerEar ear;
            QVERIFY2(ear.start(), "parec heard nothing from the sound server");
            const qint64 before = ear.heardSamples();

            QVERIFY(SpeechSamples::play(m_fox.path));
            QVERIFY2(QTest::qWaitFor([&] { return lines.size() >= 2 * i + 2; }, 60000),
                "the child heard nothing");
            const QStringList final = lines[2 * i + 1].split(u' ');
            QCOMPARE(final.value(0), QStringLiteral("final"));
            QVERIFY2(SpeechSamples::wordOverlap(m_fox.text, final.mid(3).join(u' ')) >= 6,
                qPrintable(lines[2 * i + 1]));
            const double heardAt = ear.onsetAfter(before);
            QVERIFY2(!std::isnan(heardAt), "parec did not hear the voice");
            const double stampedAt = origin + final.value(1).toDouble();
            qInfo("start %d: heard at %.3f s, stamped at %.3f s", i + 1, heardAt - origin,
                stampedAt - origin);
            QVERIFY2(qAbs(stampedAt - heardAt) <= 0.1,
                qPrintable(QStringLiteral("start %1: the voice was heard %2 s into the session, "
                                          "its final stamped at %3 s")
                               .arg(i + 1)
                               .arg(heardAt - origin, 0, 'f', 3)
                               .arg(stampedAt - origin, 0, 'f', 3)));
        }
        QVERIFY(QTest::qWaitFor([&] { return child.state() == QProcess::NotRunning; }, 30000));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
    }

private:
    QTemporaryDir m_dir;
    SpeechSamples::Clip m_fox;
};

QTEST_GUILESS_MAIN(TestSessionClock)
#include "tst_sessionclock.moc"
