#include "appsettings.h"
#include "awaittask.h"
#include "keychain.h"
#include "testservices.h"

#include <QDBusArgument>
#include <QDBusInterface>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>

namespace {

const char probeArgument[] = "--keyring-probe";

QString outcomeName(Keychain::ReadOutcome outcome)
{
    switch (outcome) {
    case Keychain::ReadOutcome::found:
        return QStringLiteral("found");
    case Keychain::ReadOutcome::missing:
        return QStringLiteral("missing");
    case Keychain::ReadOutcome::failed:
        return QStringLiteral("failed");
    case Keychain::ReadOutcome::timedOut:
        return QStringLiteral("timedOut");
    }
    return {};
}

// Run in a child without a session bus: what a read and a write report there.
int probe()
{
    const Keychain::ReadResult read = Keychain::readWithOutcome();
    const auto write = awaitTask(Keychain::write(QStringLiteral("sk-ant-never-stored")));
    const auto reported
        = awaitTask(Keychain::writeWithOutcome(QStringLiteral("sk-ant-never-stored")));
    // The reason is the keyring's own words; it must never repeat the key.
    const QString why = reported.ok() ? reported.value->error : QString();
    std::printf("read=%s value=%s write=%s saved=%s reason=%s\n",
        qPrintable(outcomeName(read.outcome)), read.value ? "some" : "none",
        write.ok() && *write.value ? "true" : "false",
        reported.ok() && reported.value->saved ? "true" : "false",
        why.isEmpty()                 ? "none"
            : why.contains(u"sk-ant") ? "leaks"
                                      : "some");
    return 0;
}

bool write(const QString &value)
{
    const auto outcome = awaitTask(Keychain::write(value));
    return outcome.ok() && *outcome.value;
}

// The number of items in the keyring's default collection (the test keyring is private to
// the test run, and only this program stores anything in it).
int storedItems()
{
    QDBusInterface collection(QStringLiteral("org.freedesktop.secrets"),
        QStringLiteral("/org/freedesktop/secrets/aliases/default"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QDBusConnection::sessionBus());
    const QDBusReply<QDBusVariant> reply = collection.call(QStringLiteral("Get"),
        QStringLiteral("org.freedesktop.Secret.Collection"), QStringLiteral("Items"));
    if (!reply.isValid())
        return -1;
    QList<QDBusObjectPath> items;
    reply.value().variant().value<QDBusArgument>() >> items;
    return int(items.size());
}

} // namespace

class TestKeychain : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        if (!testServiceUp("keyring"))
            QFAIL("needs the test keyring: run under scripts/with-test-services");
    }

    void storeReadReplaceClear()
    {
        QVERIFY(write(QString())); // start from nothing; removing nothing succeeds
        Keychain::ReadResult read = Keychain::readWithOutcome();
        QCOMPARE(outcomeName(read.outcome), QStringLiteral("missing"));
        QVERIFY(!read.value);

        const int before = storedItems();
        QVERIFY(before >= 0);
        QVERIFY(write("sk-ant-first"));
        QCOMPARE(Keychain::read(), std::optional<QString>("sk-ant-first"));
        QCOMPARE(storedItems(), before + 1);

        const QString second = QStringLiteral("sk-ant-second-\u043A\u043B\u044E\u0447-\U0001F511");
        const auto reported = awaitTask(Keychain::writeWithOutcome(second));
        QVERIFY(reported.ok() && reported.value->saved);
        QVERIFY(reported.value->error.isEmpty());
        read = Keychain::readWithOutcome();
        QCOMPARE(outcomeName(read.outcome), QStringLiteral("found"));
        QCOMPARE(read.value, std::optional<QString>(second));
        QCOMPARE(storedItems(), before + 1); // replaced, not added

        // The application reads it once, at creation.
        QTemporaryDir dir;
        QSettings store(dir.filePath("s.ini"), QSettings::IniFormat);
        {
            AppSettings settings(&store);
            QCOMPARE(settings.apiKey(), second);
            QVERIFY(write("sk-ant-third"));
            QCOMPARE(settings.apiKey(), second);
        }

        QVERIFY(write(QString()));
        QCOMPARE(Keychain::read(), std::nullopt);
        QCOMPARE(storedItems(), before);
        AppSettings settings(&store);
        QVERIFY(settings.apiKey().isEmpty());
        QVERIFY(write(QString()));
    }

    void noSecretServiceReadsAsNoKey()
    {
        QTemporaryDir runtime;
        QVERIFY(runtime.isValid());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove("DBUS_SESSION_BUS_ADDRESS");
        environment.remove("DISPLAY"); // no bus may be started for us either
        environment.insert("XDG_RUNTIME_DIR", runtime.path()); // its "bus" would be found too
        QProcess child;
        child.setProcessEnvironment(environment);
        child.start(
            QCoreApplication::applicationFilePath(), { QString::fromLatin1(probeArgument) });
        QVERIFY(child.waitForFinished(30000));
        const QByteArray output = child.readAllStandardOutput();
        QCOMPARE(
            output, QByteArray("read=failed value=none write=false saved=false reason=some\n"));
    }
};

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc > 1 && qstrcmp(argv[1], probeArgument) == 0)
        return probe();
    TestKeychain test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_keychain.moc"
