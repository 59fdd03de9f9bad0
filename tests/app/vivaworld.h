#pragma once

#include "appsettings.h"
#include "examinerreplies.h"
#include "knowledgebase.h"
#include "loopbackserver.h"
#include "rubriclibrary.h"
#include "scorecard.h"
#include "sessionstore.h"
#include "tempdataroot.h"

#include <QDir>
#include <QJsonObject>
#include <QSettings>

#include <memory>

// What a whole viva needs around the controller: a temporary data root with its store,
// knowledge base and rubric library, settings for the Messages API backend, and the loopback
// server that plays the examiner (the test queues its replies). The camera is a test source.
struct VivaWorld
{
    VivaWorld(const QString &workDir, bool speakQuestions)
        : settingsFile(QDir(workDir).filePath("kestova.conf"), QSettings::IniFormat)
        , settings((settingsFile.setValue("backend", "api"),
                       settingsFile.setValue("speakQuestions", speakQuestions), &settingsFile),
              "test-key")
        , store(root.dataRoot())
        , kb(root.dataRoot())
        , rubrics(root.dataRoot() + "/Rubrics",
              std::make_unique<QSettings>(
                  QDir(workDir).filePath("rubrics.conf"), QSettings::IniFormat))
    {
        started = server.start();
        qputenv("ANTHROPIC_BASE_URL", server.url().toString().toUtf8());
        qputenv("KESTOVA_CAMERA_SOURCE", "videotestsrc is-live=true pattern=ball");
    }

    // The scorecard reply the examiner server sends for the marking.
    static QJsonObject scorecard();
    // The examiner's part in a whole viva through the screens: "How did you measure it?",
    // "What did you find?", then the marking.
    void enqueueTwoQuestionsAndMarking();

    TempDataRoot root;
    LoopbackServer server;
    bool started = false;
    QSettings settingsFile;
    AppSettings settings;
    SessionStore store;
    KnowledgeBase kb;
    RubricLibrary rubrics;
};

// The marking both whole-viva tests expect: one criterion quoting the presentation's words.
inline QJsonObject VivaWorld::scorecard()
{
    Scorecard card;
    card.overall_comment = "A clear, short presentation.";
    card.criteria = { { "evaluation", "Good", 64, { "[00:02] the quick brown fox" }, {}, {} } };
    card.lenses = { { "evidence", 6, "Some numbers." } };
    card.ethics_gate = { "not_mentioned", "" };
    card.top_actions = { "Show a baseline." };
    return card.toJson();
}

inline void VivaWorld::enqueueTwoQuestionsAndMarking()
{
    using ExaminerReplies::compact;
    using ExaminerReplies::turn;
    server.enqueue(LoopbackServer::textReply(compact(turn("How did you measure it?")), true));
    server.enqueue(LoopbackServer::textReply(compact(turn("What did you find?"))));
    server.enqueue(LoopbackServer::textReply(compact(scorecard())));
}
