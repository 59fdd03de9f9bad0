#include "awaittask.h"
#include "claudecodebackend.h"
#include "fakeclaude.h"
#include "testfiles.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

#include <sys/stat.h>
#include <unistd.h>

#include <memory>

using namespace std::chrono_literals;

namespace {

bool standardPlacesHoldClaude()
{
    return QFileInfo::exists("/opt/homebrew/bin/claude")
        || QFileInfo::exists("/usr/local/bin/claude");
}

QJsonObject text(const QString &value)
{
    return { { "type", "text" }, { "text", value } };
}

QJsonObject image(const QString &data)
{
    return { { "type", "image" },
        { "source",
            QJsonObject {
                { "type", "base64" }, { "media_type", "image/jpeg" }, { "data", data } } } };
}

QJsonObject message(const QString &role, const QJsonValue &content)
{
    return { { "role", role }, { "content", content } };
}

QJsonObject bodyWith(const QJsonArray &messages)
{
    return { { "system", "You are the examiner." }, { "messages", messages },
        { "max_tokens", 100 } };
}

QByteArray resultLine(const QJsonObject &fields)
{
    QJsonObject event = fields;
    event.insert("type", "result");
    return QJsonDocument(event).toJson(QJsonDocument::Compact) + '\n';
}

const QByteArray okResult
    = resultLine({ { "subtype", "success" }, { "is_error", false }, { "result", "{}" } });

// The standard input the tool got: one compact JSON object and one line feed.
QJsonArray foldedInput(const QByteArray &input)
{
    if (!input.endsWith('\n') || input.count('\n') != 1)
        return { "not one line" };
    const QJsonObject object = QJsonDocument::fromJson(input).object();
    if (object.value("type") != QJsonValue("user") || object.size() != 2)
        return { "not a user event" };
    const QJsonObject inner = object.value("message").toObject();
    if (inner.value("role") != QJsonValue("user") || inner.size() != 2)
        return { "not a user message" };
    return inner.value("content").toArray();
}

// Running, not a zombie waiting for its parent.
bool isAlive(pid_t pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray fields = stat.readAll();
    const qsizetype close = fields.lastIndexOf(')');
    return close > 0 && close + 2 < fields.size() && fields.at(close + 2) != 'Z'
        && fields.at(close + 2) != 'X';
}

const QStringList promptFiles { "system-prompt-*.txt" };

} // namespace

class TestClaudeCodeBackend : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir;
    QByteArray savedHome;
    QString savedWorkingDirectory;

    QByteArray savedRuntime;
    std::unique_ptr<FakeClaude> fake;

    QString home() const { return dir->filePath("home"); }
    QString runtime() const { return dir->filePath("run"); }
    QString workFolder() const { return runtime() + "/kestova-cli"; }

    TaskOutcome<ClaudeClient::Response> send(const QJsonObject &body, const QString &configDir = {},
        ClaudeCodeBackend::Options options = {})
    {
        return awaitTask(
            ClaudeCodeBackend::send(body, "claude-test", fake->path(), configDir, options));
    }

private Q_SLOTS:
    void init()
    {
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
        QVERIFY(QDir(dir->path()).mkpath("home"));
        savedHome = qgetenv("HOME");
        qputenv("HOME", home().toUtf8());
        savedWorkingDirectory = QDir::currentPath();
        savedRuntime = qgetenv("XDG_RUNTIME_DIR");
        QVERIFY(QDir(dir->path()).mkpath("run"));
        QVERIFY(QFile::setPermissions(
            runtime(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        qputenv("XDG_RUNTIME_DIR", runtime().toUtf8());
        fake = std::make_unique<FakeClaude>();
        QVERIFY(fake->isValid());
    }

    void cleanup()
    {
        QDir::setCurrent(savedWorkingDirectory);
        qputenv("HOME", savedHome);
        qputenv("XDG_RUNTIME_DIR", savedRuntime);
        fake.reset();
        dir.reset();
    }

    void locate_data()
    {
        QTest::addColumn<QStringList>("executables"); // relative to the temporary folder
        QTest::addColumn<QStringList>("plainFiles");
        QTest::addColumn<QString>("configured"); // "@/" stands for the temporary folder
        QTest::addColumn<QString>("expected"); // empty: none

        QTest::newRow("configured wins") << QStringList { "tools/claude", "home/.local/bin/claude" }
                                         << QStringList {} << "@/tools/claude"
                                         << "@/tools/claude";
        QTest::newRow("relative configured path becomes absolute")
            << QStringList { "tools/claude" } << QStringList {} << "tools/claude"
            << "@/tools/claude";
        QTest::newRow("not executable: the usual places follow")
            << QStringList { "home/.local/bin/claude" } << QStringList { "tools/claude" }
            << "@/tools/claude"
            << "@/home/.local/bin/claude";
        QTest::newRow("a folder is not a tool")
            << QStringList { "home/.claude/local/claude" } << QStringList {} << "@/home"
            << "@/home/.claude/local/claude";
        QTest::newRow("~/.local/bin before ~/.claude/local")
            << QStringList { "home/.claude/local/claude", "home/.local/bin/claude" }
            << QStringList {} << QString() << "@/home/.local/bin/claude";
        QTest::newRow("non-executable usual place skipped")
            << QStringList { "home/.claude/local/claude" }
            << QStringList { "home/.local/bin/claude" } << QString()
            << "@/home/.claude/local/claude";
        QTest::newRow("~ is not expanded")
            << QStringList { "home/bin/claude" } << QStringList {} << "~/bin/claude" << QString();
        QTest::newRow("nothing anywhere")
            << QStringList {} << QStringList {} << QString() << QString();
    }

    void locate()
    {
        QFETCH(QStringList, executables);
        QFETCH(QStringList, plainFiles);
        QFETCH(QString, configured);
        QFETCH(QString, expected);
        const QString base = dir->path();
        for (const QString &file : executables)
            QVERIFY(writeTool(base + '/' + file, true));
        for (const QString &file : plainFiles)
            QVERIFY(writeTool(base + '/' + file, false));
        QVERIFY(QDir::setCurrent(base));
        configured.replace("@/", base + '/');
        expected.replace("@/", base + '/');

        const std::optional<QString> found = ClaudeCodeBackend::locate(configured);
        if (expected.isEmpty() && standardPlacesHoldClaude())
            QSKIP("this computer has claude in /usr/local/bin or /opt/homebrew/bin");
        QCOMPARE(found.value_or(QString()), expected);
    }

    void outcomes_data()
    {
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<QByteArray>("errorOutput");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("replyText");
        QTest::addColumn<QString>("stopReason");
        QTest::addColumn<QJsonObject>("usage");
        QTest::addColumn<QString>("error"); // empty: a reply

        const QByteArray system = R"({"type":"system","subtype":"init"})"
                                  "\n";
        QTest::newRow("result") << system
                + resultLine({ { "is_error", false }, { "result", R"({"a":1})" },
                    { "stop_reason", "end_turn" },
                    { "usage", QJsonObject { { "input_tokens", 3 } } } })
                                << QByteArray() << 0 << R"({"a":1})"
                                << "end_turn" << QJsonObject { { "input_tokens", 3 } } << QString();
        QTest::newRow("the last result wins; blank and plain lines skipped")
            << system + "\n\nplain text\n[1,2]\n" + resultLine({ { "result", "first" } }) + "\n"
                + resultLine({ { "result", "second" }, { "stop_reason", "max_turns" } })
                + "not json\n"
            << QByteArray() << 0 << "second"
            << "max_turns" << QJsonObject {} << QString();
        QTest::newRow("structured output wins over the result text")
            << resultLine({ { "result", "prose" },
                   { "structured_output", QJsonObject { { "b", 2 }, { "c", "d e" } } } })
            << QByteArray() << 0 << R"({"b":2,"c":"d e"})"
            << "end_turn" << QJsonObject {} << QString();
        QTest::newRow("null structured output: the result text")
            << resultLine({ { "result", "prose" }, { "structured_output", QJsonValue::Null } })
            << QByteArray() << 0 << "prose"
            << "end_turn" << QJsonObject {} << QString();
        QTest::newRow("no result text: empty reply")
            << resultLine({ { "result", 5 }, { "usage", "not an object" } }) << QByteArray() << 0
            << QString() << "end_turn" << QJsonObject {} << QString();
        QTest::newRow("a non-zero exit with a good result is a reply")
            << resultLine({ { "result", "ok" } }) << QByteArray("warning\n") << 2 << "ok"
            << "end_turn" << QJsonObject {} << QString();
        QTest::newRow("is_error as a text is not an error")
            << resultLine({ { "is_error", "true" }, { "result", "ok" } }) << QByteArray() << 0
            << "ok"
            << "end_turn" << QJsonObject {} << QString();
        QTest::newRow("invalid UTF-8 becomes replacement characters")
            << QByteArray("\xff\xfe\n")
                + "{\"type\":\"result\",\"result\":\"a\xff"
                  "b\"}\n"
            << QByteArray() << 0 << "a\uFFFDb"
            << "end_turn" << QJsonObject {} << QString();

        QTest::newRow("no result, with error output")
            << system << QByteArray("Error: something broke\n") << 3 << QString() << QString()
            << QJsonObject {}
            << "Claude API error 3: Claude Code produced no result. Error: something broke\n";
        QTest::newRow("no result, nothing on standard error, exit 0")
            << QByteArray() << QByteArray() << 0 << QString() << QString() << QJsonObject {}
            << "Claude API error 0: Claude Code produced no result. ";
        QTest::newRow("no result, long error output cut at 400 characters")
            << QByteArray() << QString(500, u'\u00e9').toUtf8() << 1 << QString() << QString()
            << QJsonObject {}
            << "Claude API error 1: "
                + ("Claude Code produced no result. " + QString(500, u'\u00e9')).left(400);
        QTest::newRow("is_error with a result")
            << resultLine({ { "is_error", true }, { "result", "Credit balance is too low" },
                   { "subtype", "x" } })
            << QByteArray() << 1 << QString() << QString() << QJsonObject {}
            << "Claude API error 1: Claude Code: Credit balance is too low";
        QTest::newRow("is_error with only a subtype")
            << resultLine({ { "is_error", true }, { "subtype", "error_max_turns" } })
            << QByteArray() << 0 << QString() << QString() << QJsonObject {}
            << "Claude API error 0: Claude Code: error_max_turns";
        QTest::newRow("is_error with neither")
            << resultLine({ { "is_error", true } }) << QByteArray() << 0 << QString() << QString()
            << QJsonObject {} << "Claude API error 0: Claude Code: unknown error";
    }

    void outcomes()
    {
        QFETCH(QByteArray, output);
        QFETCH(QByteArray, errorOutput);
        QFETCH(int, exitCode);
        QFETCH(QString, replyText);
        QFETCH(QString, stopReason);
        QFETCH(QJsonObject, usage);
        QFETCH(QString, error);
        fake->respond(output, errorOutput, exitCode);

        const auto outcome = send(bodyWith({ message("user", "Hello") }));
        QCOMPARE(fake->runs(), 1);
        if (!error.isEmpty()) {
            QCOMPARE(outcome.error, error);
            const auto clientError = outcome.errorAs<ClaudeClient::ClientError>();
            QVERIFY(clientError);
            QCOMPARE(clientError->status(), exitCode);
            return;
        }
        QVERIFY2(outcome.ok(), qPrintable(outcome.error));
        QCOMPARE(outcome.value->contentArray(), (QJsonArray { text(replyText) }));
        QCOMPARE(outcome.value->text(), replyText);
        QCOMPARE(outcome.value->stopReason, stopReason);
        QCOMPARE(outcome.value->usage, usage);
    }

    void crashedChildReportsItsStatus()
    {
        fake->setAction("kill -SEGV $$\n");
        const auto outcome = send(bodyWith({ message("user", "Hello") }));
        const auto error = outcome.errorAs<ClaudeClient::ClientError>();
        QVERIFY2(error, qPrintable(outcome.error));
        QCOMPARE(error->status(), 11);
        QCOMPARE(
            outcome.error, QStringLiteral("Claude API error 11: Claude Code produced no result. "));
    }

    void notFound()
    {
        if (standardPlacesHoldClaude())
            QSKIP("this computer has claude in /usr/local/bin or /opt/homebrew/bin");
        const QString expected = "Claude API error 0: Claude Code CLI not found. Install Claude "
                                 "Code, or set its path in Settings.";
        const auto outcome = awaitTask(
            ClaudeCodeBackend::send(bodyWith({}), "m", dir->filePath("missing/claude"), {}));
        QCOMPARE(outcome.error, expected);

        // The client hands the claudeCode backend over without asking for a key.
        const ClaudeClient client(
            QString(), "m", "claudeCode", dir->filePath("missing/claude"), {});
        const auto viaClient = awaitTask(client.send(bodyWith({}), true));
        QCOMPARE(viaClient.error, expected);
    }

    void launchFailure()
    {
        QFile broken(dir->filePath("broken-claude"));
        QVERIFY(broken.open(QIODevice::WriteOnly));
        broken.write("#!/nonexistent/interpreter\n");
        broken.close();
        QVERIFY(broken.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        const auto outcome
            = awaitTask(ClaudeCodeBackend::send(bodyWith({}), "m", broken.fileName(), {}));
        QVERIFY2(outcome.errorAs<ClaudeCodeBackend::Error>(), qPrintable(outcome.error));
        QVERIFY(!outcome.error.isEmpty());
    }

    void clientHandsOver()
    {
        fake->respond(resultLine({ { "result", "{\"q\":1}" } }));
        ClaudeClient client(
            QString(), "claude-handover", "claudeCode", fake->path(), "/cfg/.claude-x");
        const auto outcome = awaitTask(client.send(bodyWith({ message("user", "Hi") }), true));
        QVERIFY2(outcome.ok(), qPrintable(outcome.error));
        QCOMPARE(outcome.value->text(), QStringLiteral("{\"q\":1}"));
        const QStringList args = fake->arguments();
        QCOMPARE(args.value(args.indexOf("--model") + 1), QStringLiteral("claude-handover"));
        QCOMPARE(fake->environment().value("CLAUDE_CONFIG_DIR"), QStringLiteral("/cfg/.claude-x"));
    }

    void folding_data()
    {
        QTest::addColumn<QJsonArray>("messages");
        QTest::addColumn<QJsonArray>("expected");

        const QJsonObject separator = text("\n[NEXT MESSAGE]\n");
        const QJsonObject closing
            = text("\n(Respond only to the latest message above, continuing the same viva.)");
        const QJsonObject cached { { "type", "text" }, { "text", "materials" },
            { "cache_control", QJsonObject { { "type", "ephemeral" } } } };
        const QJsonObject thinking { { "type", "thinking" }, { "thinking", "secret" },
            { "signature", "sig" } };

        QTest::newRow("one message: its blocks, no closing")
            << QJsonArray { message("user", QJsonArray { text("Record"), image("AAAA") }) }
            << QJsonArray { text("Record"), image("AAAA") };
        QTest::newRow("two messages")
            << QJsonArray { message("user", QJsonArray { cached }),
                   message("assistant", QJsonArray { thinking, text("{\"question\":\"Why?\"}") }) }
            << QJsonArray { cached,
                   text("\n[YOUR EARLIER REPLY AS EXAMINER]\n{\"question\":\"Why?\"}\n"), closing };
        QTest::newRow("user, assistant, user")
            << QJsonArray { message("user", QJsonArray { text("T1"), image("I1") }),
                   message("assistant", QJsonArray { thinking, text("R1") }),
                   message("user", QJsonArray { text("T2"), image("I2") }) }
            << QJsonArray { text("T1"), image("I1"),
                   text("\n[YOUR EARLIER REPLY AS EXAMINER]\nR1\n"), separator, text("T2"),
                   image("I2"), closing };
        QTest::newRow("five messages with every kind of block") << QJsonArray {
            message("user",
                QJsonArray { text("A"), image("I"),
                    QJsonObject { { "type", "tool_result" }, { "content", "dropped" } },
                    QJsonObject { { "text", "no type" } }, QJsonObject { { "type", 3 } } }),
            message("assistant",
                QJsonArray { thinking, text("B1"),
                    QJsonObject { { "type", "text" }, { "text", 7 } },
                    QJsonObject { { "type", "tool_use" }, { "input", QJsonObject {} } },
                    text("B2") }),
            message("user", "plain content"),
            QJsonObject { { "content", QJsonArray { text("no role") } } },
            message("user", 42),
        } << QJsonArray { text("A"), image("I"), text("\n[YOUR EARLIER REPLY AS EXAMINER]\nB1B2\n"), separator, text("plain content"), separator, text("no role"), separator, closing };
        QTest::newRow("starting with the examiner")
            << QJsonArray { message("assistant", "Plain reply"),
                   message("user", QJsonArray { text("U") }) }
            << QJsonArray { text("\n[YOUR EARLIER REPLY AS EXAMINER]\nPlain reply\n"), separator,
                   text("U"), closing };
        QTest::newRow("an examiner message without usable content")
            << QJsonArray { message("assistant", 5), message("user", QJsonArray { text("U") }) }
            << QJsonArray { text("\n[YOUR EARLIER REPLY AS EXAMINER]\n\n"), separator, text("U"),
                   closing };
        QTest::newRow("another role counts as the student's") << QJsonArray {
            message("system", QJsonArray { text("S") }), message("user", QJsonArray { text("U") })
        } << QJsonArray { text("S"), separator, text("U"), closing };
        QTest::newRow("a list holding a non-object is no list")
            << QJsonArray { message("user", QJsonArray { text("A") }), "stray" } << QJsonArray {};
        QTest::newRow("content list holding a non-object gives no blocks")
            << QJsonArray { message("user", QJsonArray { text("A"), 5 }) } << QJsonArray {};
    }

    void folding()
    {
        QFETCH(QJsonArray, messages);
        QFETCH(QJsonArray, expected);
        fake->respond(okResult);
        const auto outcome = send(bodyWith(messages));
        QVERIFY2(outcome.ok(), qPrintable(outcome.error));
        QCOMPARE(foldedInput(fake->input()), expected);
    }

    void argumentList_data()
    {
        QTest::addColumn<QJsonValue>("system");
        QTest::addColumn<QJsonValue>("outputConfig"); // undefined: absent
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<QString>("effort");
        QTest::addColumn<QJsonValue>("schema"); // undefined: no --json-schema

        const QJsonObject schema { { "type", "object" },
            { "properties", QJsonObject { { "question", QJsonObject { { "type", "string" } } } } },
            { "required", QJsonArray { "question" } } };
        QTest::newRow("system blocks and a schema")
            << QJsonValue(QJsonArray { QJsonObject { { "type", "text" }, { "text", "A" } },
                   QJsonObject { { "type", "text" }, { "text", "B \"quoted\"\nline" },
                       { "cache_control", QJsonObject { { "type", "ephemeral" } } } },
                   QJsonObject { { "type", "text" } }, QJsonObject { { "text", "C" } } })
            << QJsonValue(QJsonObject { { "effort", "xhigh" },
                   { "format", QJsonObject { { "type", "json_schema" }, { "schema", schema } } } })
            << "A\n\nB \"quoted\"\nline\n\nC"
            << "xhigh" << QJsonValue(schema);
        QTest::newRow("system text, no output_config")
            << QJsonValue("Plain system") << QJsonValue(QJsonValue::Undefined) << "Plain system"
            << "medium" << QJsonValue(QJsonValue::Undefined);
        QTest::newRow("system of another type, format without schema")
            << QJsonValue(12)
            << QJsonValue(QJsonObject {
                   { "effort", 3 }, { "format", QJsonObject { { "type", "json_schema" } } } })
            << QString() << "medium" << QJsonValue(QJsonValue::Undefined);
        QTest::newRow("system list holding a non-object")
            << QJsonValue(QJsonArray { QJsonObject { { "text", "A" } }, "B" })
            << QJsonValue(QJsonObject { { "effort", "low" } }) << QString() << "low"
            << QJsonValue(QJsonValue::Undefined);
    }

    void argumentList()
    {
        QFETCH(QJsonValue, system);
        QFETCH(QJsonValue, outputConfig);
        QFETCH(QString, prompt);
        QFETCH(QString, effort);
        QFETCH(QJsonValue, schema);
        QJsonObject body = bodyWith({ message("user", "Hi") });
        body.insert("system", system);
        if (!outputConfig.isUndefined())
            body.insert("output_config", outputConfig);
        body.insert("thinking", QJsonObject { { "type", "adaptive" } }); // ignored
        fake->respond(okResult);

        const auto outcome = send(body);
        QVERIFY2(outcome.ok(), qPrintable(outcome.error));
        const QString promptPath = fake->systemPromptPath();
        QStringList expected { "-p", "--input-format", "stream-json", "--output-format",
            "stream-json", "--verbose", "--no-session-persistence", "--tools", "",
            "--strict-mcp-config", "--disable-slash-commands", "--setting-sources", "", "--model",
            "claude-test", "--effort", effort, "--system-prompt-file", promptPath };
        const QStringList args = fake->arguments();
        if (!schema.isUndefined()) {
            expected << "--json-schema" << args.value(20);
            const QByteArray schemaText = args.value(20).toUtf8();
            QCOMPARE(QJsonDocument::fromJson(schemaText).object(), schema.toObject());
            QCOMPARE(schemaText, QJsonDocument(schema.toObject()).toJson(QJsonDocument::Compact));
        }
        QCOMPARE(args, expected);

        // The prompt went through a private file in the private working folder, gone afterwards.
        QCOMPARE(fake->systemPromptFile().value_or("(none)"), prompt.toUtf8());
        QCOMPARE(QFileInfo(promptPath).path(), workFolder());
        QCOMPARE(fake->systemPromptMode(), QStringLiteral("600"));
        QVERIFY(!QFileInfo::exists(promptPath));
        QCOMPARE(fake->workingDirectory(), workFolder());
    }

    void environment_data()
    {
        QTest::addColumn<std::optional<QByteArray>>("path");
        QTest::addColumn<QString>("configDir");
        QTest::addColumn<QString>("expectedPath"); // "@" stands for the home folder

        const QString extension = "/opt/homebrew/bin:/usr/local/bin:@/.local/bin";
        QTest::newRow("path kept, config folder set")
            << std::optional<QByteArray>("/usr/bin:/bin") << "/home/s/.claude-work"
            << "/usr/bin:/bin:" + extension;
        QTest::newRow("empty entries left out") << std::optional<QByteArray>(":/usr/bin::/bin:")
                                                << QString() << "/usr/bin:/bin:" + extension;
        QTest::newRow("empty path") << std::optional<QByteArray>("") << QString() << extension;
        QTest::newRow("no path") << std::optional<QByteArray>() << QString() << extension;
        QTest::newRow("the folders are added even when present") << std::optional<QByteArray>(
            "/usr/local/bin") << QString() << "/usr/local/bin:" + extension;
    }

    void environment()
    {
        QFETCH(std::optional<QByteArray>, path);
        QFETCH(QString, configDir);
        QFETCH(QString, expectedPath);
        const QByteArray savedPath = qgetenv("PATH");
        const auto restore = qScopeGuard([&] {
            qputenv("PATH", savedPath);
            qunsetenv("ANTHROPIC_API_KEY");
            qunsetenv("CLAUDE_CONFIG_DIR");
            qunsetenv("KESTOVA_TEST_MARKER");
        });
        qputenv("ANTHROPIC_API_KEY", "sk-ant-must-not-leak");
        qputenv("CLAUDE_CONFIG_DIR", "/somewhere/else");
        qputenv("KESTOVA_TEST_MARKER", "kept");
        if (path)
            qputenv("PATH", *path);
        else
            qunsetenv("PATH");
        fake->respond(okResult);

        const auto outcome = send(bodyWith({ message("user", "Hi") }), configDir);
        QVERIFY2(outcome.ok(), qPrintable(outcome.error));
        const QMap<QString, QString> environment = fake->environment();
        QVERIFY(!environment.contains("ANTHROPIC_API_KEY"));
        QCOMPARE(environment.contains("CLAUDE_CONFIG_DIR"), !configDir.isEmpty());
        if (!configDir.isEmpty())
            QCOMPARE(environment.value("CLAUDE_CONFIG_DIR"), configDir);
        QCOMPARE(environment.value("KESTOVA_TEST_MARKER"), QStringLiteral("kept"));
        QCOMPARE(environment.value("PATH"), expectedPath.replace("@", home()));
    }

    void largeInputToAToolThatExitsAtOnce()
    {
        fake->setAction(
            "printf '%s\\n' '{\"type\":\"result\",\"result\":\"early\"}'\nexit 0\n", false);
        const QString big(3 * 1024 * 1024, u'x');
        const auto outcome = send(bodyWith({ message("user", big) }));
        QVERIFY2(outcome.ok(), qPrintable(outcome.error));
        QCOMPARE(outcome.value->text(), QStringLiteral("early"));
    }

    void largeInputIsDeliveredWhole()
    {
        fake->respond(okResult);
        const QString big(3 * 1024 * 1024, u'y');
        const auto outcome = send(bodyWith({ message("user", big) }));
        QVERIFY2(outcome.ok(), qPrintable(outcome.error));
        QCOMPARE(foldedInput(fake->input()), (QJsonArray { text(big) }));
    }

    void largeSystemPrompt()
    {
        fake->respond(okResult);
        QString materials;
        while (materials.size() < 500 * 1024)
            materials += QStringLiteral(
                "Chapter text with \"quotes\", line breaks\nand unicode \u00e9. ");
        QJsonObject body = bodyWith({ message("user", "Hi") });
        body.insert(
            "system", QJsonArray { QJsonObject { { "type", "text" }, { "text", materials } } });
        const auto outcome = send(body);
        QVERIFY2(outcome.ok(), qPrintable(outcome.error));
        QCOMPARE(fake->systemPromptFile().value_or(QByteArray()), materials.toUtf8());
        for (const QString &arg : fake->arguments())
            QVERIFY(arg.size() < 4096);
    }

    void silentToolIsEnded()
    {
        fake->setAction("echo '{\"type\":\"system\"}'\nexec sleep 30\n");
        ClaudeCodeBackend::Options options;
        options.idleTimeout = 300ms;
        QElapsedTimer clock;
        clock.start();
        const auto outcome = send(bodyWith({ message("user", "Hi") }), {}, options);
        QVERIFY2(clock.elapsed() < 10000, "ended well before the tool's own end");
        QVERIFY2(outcome.errorAs<ClaudeCodeBackend::Error>(), qPrintable(outcome.error));
        QCOMPARE(
            outcome.error, QStringLiteral("Claude Code wrote nothing for 300 ms and was stopped."));
    }

    void toolThatKeepsWritingIsNotEnded()
    {
        fake->setAction(
            "for i in 1 2 3 4 5 6 7 8; do echo '{\"type\":\"system\"}'; sleep 0.1; done\n"
            "echo '{\"type\":\"result\",\"result\":\"done\"}'\n");
        ClaudeCodeBackend::Options options;
        options.idleTimeout = 500ms; // less than the whole run, more than any pause
        const auto outcome = send(bodyWith({ message("user", "Hi") }), {}, options);
        QVERIFY2(outcome.ok(), qPrintable(outcome.error));
        QCOMPARE(outcome.value->text(), QStringLiteral("done"));
    }

    void cancellationEndsTheChild()
    {
        fake->setAction("exec sleep 30\n");
        CancelToken token;
        QTimer::singleShot(200ms, &token, &CancelToken::cancel);
        ClaudeCodeBackend::Options options;
        options.cancel = &token;
        QElapsedTimer clock;
        clock.start();
        const auto outcome = send(bodyWith({ message("user", "Hi") }), {}, options);
        QVERIFY2(outcome.errorAs<Cancelled>(), qPrintable(outcome.error));
        QVERIFY(clock.elapsed() < 10000);
    }

    void outputLimits_data()
    {
        QTest::addColumn<QByteArray>("action");
        QTest::addColumn<QString>("error");
        const QString stopped = "Claude Code printed more than 1 MiB and was stopped.";
        QTest::newRow("endless lines")
            << QByteArray("exec yes '{\"type\":\"system\"}'\n") << stopped;
        QTest::newRow("one endless line")
            << QByteArray("exec tr '\\000' x < /dev/zero\n") << stopped;
        QTest::newRow("past the limit, then silent")
            << QByteArray("head -c 2000000 /dev/zero\nexec sleep 30\n") << stopped;
        QTest::newRow("10 MB on standard error: its start is the message")
            << QByteArray("head -c 10000000 /dev/zero | tr '\\000' e >&2\nexit 3\n")
            << "Claude API error 3: Claude Code produced no result. " + QString(368, u'e');
    }

    // What the tool prints is read as it comes, and a tool that prints without end is stopped.
    void outputLimits()
    {
        QFETCH(QByteArray, action);
        QFETCH(QString, error);
        fake->setAction(action);
        ClaudeCodeBackend::Options options;
        options.outputLimit = 1 << 20;
        const auto outcome = send(bodyWith({ message("user", "Hi") }), {}, options);
        QCOMPARE(outcome.error, error);
    }

    void killedParentTakesTheToolAlong()
    {
        const QString pidFile = dir->filePath("tool.pid");
        fake->setAction("echo $$ > '" + QFile::encodeName(pidFile) + "'\nexec sleep 60\n");
        QProcess parent;
        parent.start(CLAUDE_CHILD, { fake->path() });
        QVERIFY(parent.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(pidFile).size() > 0, 10000);
        QFile file(pidFile);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const pid_t tool = pid_t(file.readAll().trimmed().toLongLong());
        QVERIFY(isAlive(tool));
        QCOMPARE(QDir(workFolder()).entryList(promptFiles).size(), 1);

        QCOMPARE(::kill(pid_t(parent.processId()), SIGKILL), 0);
        QVERIFY(parent.waitForFinished());
        QTRY_VERIFY_WITH_TIMEOUT(!isAlive(tool), 5000);

        // The killed run could not remove its prompt file; the next use of the folder does.
        QCOMPARE(QDir(workFolder()).entryList(promptFiles).size(), 1);
        QCOMPARE(ClaudeCodeBackend::workingFolder(), workFolder());
        QCOMPARE(QDir(workFolder()).entryList(promptFiles), QStringList());
    }

    void runningRequestsKeepTheirPromptFile()
    {
        fake->setAction("sleep 1\necho '{\"type\":\"result\",\"result\":\"ok\"}'\n");
        bool keptWhileRunning = false;
        QTimer::singleShot(400ms, [&] {
            ClaudeCodeBackend::workingFolder();
            keptWhileRunning = QFileInfo::exists(fake->systemPromptPath());
        });
        const auto outcome = send(bodyWith({ message("user", "Hi") }));
        QVERIFY2(outcome.ok(), qPrintable(outcome.error));
        QVERIFY(keptWhileRunning);
        QCOMPARE(QDir(workFolder()).entryList(promptFiles), QStringList());
    }

    void workingFolderIsPrivate()
    {
        const QString folder = ClaudeCodeBackend::workingFolder();
        QCOMPARE(folder, workFolder());
        struct stat status;
        QCOMPARE(::lstat(QFile::encodeName(folder).constData(), &status), 0);
        QCOMPARE(int(status.st_mode & 0777), 0700);

        // An own folder left too open is closed again.
        QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0755) == 0);
        QCOMPARE(ClaudeCodeBackend::workingFolder(), folder);
        QCOMPARE(::lstat(QFile::encodeName(folder).constData(), &status), 0);
        QCOMPARE(int(status.st_mode & 0777), 0700);

        // A link planted in its place is refused, and nothing runs.
        QVERIFY(QDir(folder).removeRecursively());
        QVERIFY(QDir(dir->path()).mkpath("elsewhere"));
        QVERIFY(QFile::link(dir->filePath("elsewhere"), folder));
        QVERIFY_THROWS_EXCEPTION(ClaudeCodeBackend::Error, ClaudeCodeBackend::workingFolder());
        fake->respond(okResult);
        const auto outcome = send(bodyWith({ message("user", "Hi") }));
        QVERIFY(outcome.errorAs<ClaudeCodeBackend::Error>());
        QVERIFY2(outcome.error.contains("kestova-cli"), qPrintable(outcome.error));
        QCOMPARE(fake->runs(), 0);
        QVERIFY(QFile::remove(folder));

        if (::geteuid() == 0) {
            // Root can make a folder that belongs to someone else.
            QVERIFY(QDir().mkdir(folder));
            QCOMPARE(::chown(QFile::encodeName(folder).constData(), 65534, 65534), 0);
            QVERIFY_THROWS_EXCEPTION(ClaudeCodeBackend::Error, ClaudeCodeBackend::workingFolder());
        }
    }

    void withoutRuntimeFolderTheCacheFolderServes()
    {
        qunsetenv("XDG_RUNTIME_DIR");
        const QByteArray savedCache = qgetenv("XDG_CACHE_HOME");
        qputenv("XDG_CACHE_HOME", dir->filePath("cache").toUtf8());
        const QString folder = ClaudeCodeBackend::workingFolder();
        qputenv("XDG_CACHE_HOME", savedCache);
        QCOMPARE(folder, dir->filePath("cache") + "/Kestova/kestova-cli");
        QVERIFY(QFileInfo(folder).isDir());
    }
};

QTEST_GUILESS_MAIN(TestClaudeCodeBackend)
#include "tst_claudecodebackend.moc"
