// Runs one Claude Code request with the tool given as the argument and waits for it; the
// backend tests kill this process while the tool runs.

#include "claudecodebackend.h"

#include <QCoreApplication>
#include <QJsonArray>

namespace {

QCoro::Task<void> request(QString tool)
{
    const QJsonObject body { { "system", "The examiner's private instructions." },
        { "messages", QJsonArray { QJsonObject { { "role", "user" }, { "content", "Hello" } } } } };
    try {
        co_await ClaudeCodeBackend::send(body, "claude-test", tool, {});
    } catch (const std::exception &) { }
    QCoreApplication::exit(0);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return 2;
    QCoro::Task<void> running = request(QString::fromLocal8Bit(argv[1]));
    return app.exec();
}
