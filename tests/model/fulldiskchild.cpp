// Saves a session into a data root on a filesystem that the caller has mounted small, fills
// that filesystem, saves the session again and prints the store's report and what is kept. Run
// inside a private mount namespace.

#include "sessionstore.h"

#include <QCoreApplication>
#include <QFile>
#include <QUuid>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2)
        return 2;
    const QString root = QString::fromLocal8Bit(argv[1]);
    SessionStore store(root);
    VivaSession session;
    session.id = QUuid::createUuid();
    session.title = QStringLiteral("Before the disk filled");
    session.createdAt = QDateTime::currentDateTimeUtc();
    if (!store.save(session))
        return 4;

    QFile filler(root + QStringLiteral("/filler"));
    if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return 3;
    const QByteArray block(4096, 'x');
    while (filler.write(block) == block.size()) { }
    filler.close();

    session.title = QStringLiteral("On a full disk");
    const bool saved = store.save(session);
    // What a restart would read back.
    SessionStore again(root);
    const std::optional<VivaSession> kept = again.session(session.id);
    std::printf("%s\n%s\n%s\n", saved ? "saved" : "failed", qPrintable(store.lastError()),
        kept ? qPrintable(kept->title) : "(gone)");
    return 0;
}
