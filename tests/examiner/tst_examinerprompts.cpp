/*
 * Pins the prompts, JSON schemas and request bodies that the examiner builds, without sending
 * anything. Small helpers make a rubric, a session and a temporary folder of fake slides; the
 * tests feed these to the Examiner's builders and read the text and images back out of the
 * resulting blocks. Short texts are compared inline, and large structures go through golden files.
 * Most of the care goes into the edges: which slides are attached, how times are rounded or cut,
 * and what is written when data is absent.
 */
#include "examiner.h"
#include "lenses.h"

#include <QtTest>

namespace {

// The gate, with weight 0, sits between the two weighted criteria, so a list that forgets to
// filter it shows up at once. Other tests rely on the positions: index 0 is weighted and index 1
// is the gate.
Rubric smallRubric()
{
    Rubric r;
    r.module = "Final Project";
    r.bandMarks = { { "Fail", "0-39" }, { "Pass", "40-100" } };
    r.criteria = { { "design", "Design", 0.3, "How it was designed.", { { "Pass", "sound" } } },
        { "ethics", "Ethics form", 0, "Signed form.", {} },
        { "results", "Results", 0.7, "What was found.", {} } };
    r.thresholds = { { "LO1", "Define a problem" } };
    return r;
}

Examiner examiner(const Rubric &rubric = smallRubric(), const QString &style = "panel")
{
    return Examiner(ClaudeClient(), rubric, "REPORT TEXT", "A student of computing.", style,
        { "low", "medium", "high" });
}

QString textOf(const QJsonValue &block)
{
    return block.toObject()["text"].toString();
}

// Golden files live beside the test; KESTOVA_REGENERATE_FIXTURES=1 rewrites them.
void compareGolden(const QJsonValue &value, const QString &name)
{
    // QJsonDocument holds just an object or an array at the top, so the value is wrapped to let
    // one helper take both. QJsonObject keeps its keys sorted, which makes the output stable
    // between runs.
    const QByteArray actual = QJsonDocument(QJsonObject { { "value", value } }).toJson();
    const QString path = QStringLiteral(KESTOVA_FIXTURES "/") + name;
    // The variable's presence is what counts, so setting it to 0 also rewrites the files. The
    // comparison below still runs, but against what was just written, so a regenerating run says
    // nothing about a change; look at the file's diff instead.
    if (qEnvironmentVariableIsSet("KESTOVA_REGENERATE_FIXTURES")) {
        // The scope matters: leaving the block destroys the QFile, which flushes and closes it
        // before the same path is read back.
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(actual);
    }
    QFile file(path);
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(path));
    QCOMPARE(QString::fromUtf8(actual), QString::fromUtf8(file.readAll()));
}

// Every object schema is closed and requires each of its properties, in table order.
void checkClosed(const QJsonValue &schema, const QString &where)
{
    if (schema.isArray()) {
        // Array items keep the parent's path, since the path serves just to label a failure;
        // object members extend it with their key.
        for (const QJsonValue &v : schema.toArray())
            checkClosed(v, where);
        return;
    }
    if (!schema.isObject())
        return;
    const QJsonObject o = schema.toObject();
    if (o["type"] == "object") {
        QVERIFY2(o["additionalProperties"] == false, qPrintable(where));
        QStringList required;
        for (const QJsonValue &v : o["required"].toArray())
            required.append(v.toString());
        // keys() is already sorted, so the required list is sorted to match before comparing. This
        // catches missing, surplus and repeated names but not their order, which schemas() checks
        // for the turn.
        QStringList keys = o["properties"].toObject().keys();
        QStringList sortedRequired = required;
        sortedRequired.sort();
        QCOMPARE(sortedRequired, keys);
    }
    // Descends into each member, not just "properties", so schemas nested under "items" or similar
    // keywords are reached as well. Scalars end the recursion.
    for (auto it = o.begin(); it != o.end(); ++it)
        checkClosed(it.value(), where + "." + it.key());
}

// Each file's content names its number, so a test can tell from the decoded image data which slide
// was sent. The folder and its files vanish with the object, so it must outlive the calls that
// read them.
class SlideFolder
{
public:
    // Writes slides/NNN.jpg holding "img<N>" for N in 1..count.
    explicit SlideFolder(int count)
    {
        // QFile does not create parent directories, so the folder has to exist before the loop
        // opens its first file.
        QDir(dir.path()).mkpath("slides");
        for (int n = 1; n <= count; ++n) {
            QFile f(path(n));
            f.open(QIODevice::WriteOnly);
            f.write("img" + QByteArray::number(n));
        }
    }
    // The number is padded to at least three digits: 7 gives 007.jpg, while 1000 gives 1000.jpg.
    // slide() uses the same pattern, and the two must stay in step for captures to find their
    // files.
    QString path(int n) const { return dir.filePath(QString::asprintf("slides/%03d.jpg", n)); }
    QString folder() const { return dir.path(); }
    QTemporaryDir dir;
};

// The path is relative to the session folder, and the file need not exist, which lets tests
// describe slides that have been deleted.
SlideCapture slide(int n, double time, const QString &phase = "presentation")
{
    return { QUuid::createUuid(), time, QString::asprintf("slides/%03d.jpg", n), phase };
}

// Undoes the base64 of an image block. A block without image data gives an empty string, not an
// error.
QString imageData(const QJsonValue &block)
{
    return QString::fromLatin1(QByteArray::fromBase64(
        block.toObject()["source"].toObject()["data"].toString().toLatin1()));
}

VivaSession presentedSession()
{
    VivaSession s;
    s.title = "t";
    s.targetPresentationMinutes = 15.9;
    s.maxQuestions = 5;
    s.presentationEndedAt = 612.4;
    return s;
}

} // namespace

// The slots share no fields and build their own inputs. The one global they touch is the guidance
// resource, which one test unloads and must load again.
class TestExaminerPrompts : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void systemBlocksGolden()
    {
        const QJsonArray blocks = examiner().systemBlocks();
        // The order is role, rubric, then student material, and other tests index into it. The
        // cache marker belongs on the last block alone, because a marker covers the whole prefix
        // before it.
        QCOMPARE(blocks.size(), 3);
        QVERIFY(!blocks[0].toObject().contains("cache_control"));
        QVERIFY(!blocks[1].toObject().contains("cache_control"));
        QCOMPARE(blocks[2].toObject()["cache_control"].toObject(),
            QJsonObject({ { "type", "ephemeral" }, { "ttl", "1h" } }));
        compareGolden(blocks, "system_blocks.json");
    }

    void panelStyles_data()
    {
        QTest::addColumn<QString>("style");
        QTest::addColumn<QString>("sentence");
        QTest::newRow("module") << "module"
                                << "You are a single module examiner who marks strictly";
        QTest::newRow("technical") << "technical"
                                   << "You are a technical specialist";
        QTest::newRow("panel") << "panel"
                               << "You are a mixed panel of three examiners";
        // Matching is exact and case-sensitive, and a style that is not recognised falls back to
        // the mixed panel instead of failing.
        QTest::newRow("Module is not module") << "Module"
                                              << "You are a mixed panel of three examiners";
        QTest::newRow("empty") << ""
                               << "You are a mixed panel of three examiners";
    }

    void panelStyles()
    {
        QFETCH(QString, style);
        QFETCH(QString, sentence);
        const QString role = textOf(examiner(smallRubric(), style).systemBlocks()[0]);
        QVERIFY(role.startsWith("You are the examiner in a mock final-year project viva (Final "
                                "Project) at Tolmere Institute / University of Carrowfield."));
        // The leading full stop and blank line show that the style sentence opens its own
        // paragraph after the introduction.
        QVERIFY(role.contains(".\n\n" + sentence));
        QVERIFY(role.contains("\n\nIMPARTIALITY (most important)\n- "));
        QVERIFY(role.contains("\n\nQUESTIONING\n- "));
    }

    void rubricBlockFraming()
    {
        const QString text = textOf(examiner().systemBlocks()[1]);
        QVERIFY(text.startsWith("<marking_rubric>\nMODULE: Final Project\n"));
        const QString lenses = "<additional_examiner_lenses note=\"not part of the official "
                               "mark; used for feedback\">\n- [contribution] ";
        QVERIFY(text.contains("\n</marking_rubric>\n\n" + lenses));
        // Ties the end of the lens list to the shared table and to the section that follows, so a
        // lens added after the last one, or a change in the framing, is noticed here.
        QVERIFY(text.contains("- [consistency] " + Lenses::all.last().title + ": "
            + Lenses::all.last().description
            + "\n</additional_examiner_lenses>\n\n<module_guidance>\n"));
        QVERIFY(text.endsWith("\n</module_guidance>"));
        QVERIFY(text.contains("ethics gate"));
        const QString student = textOf(examiner().systemBlocks()[2]);
        QCOMPARE(student,
            QString("<student>\nA student of computing.\n</student>\n\n"
                    "<submitted_materials>\nREPORT TEXT\n</submitted_materials>"));
    }

    void missingGuidanceLeavesAnEmptySection()
    {
        // Unloads the compiled-in guidance to imitate a build without it. Earlier tests have
        // already used the guidance, so this also fails if its text is kept in a process-wide
        // cache.
        Q_CLEANUP_RESOURCE(kestova_guidance_resources);
        const QString text = textOf(examiner().systemBlocks()[1]);
        // Restored before the check, because a failing QVERIFY returns at once and would leave the
        // later tests without guidance.
        Q_INIT_RESOURCE(kestova_guidance_resources);
        QVERIFY(text.endsWith("\n</additional_examiner_lenses>\n\n<module_guidance>\n\n"
                              "</module_guidance>"));
    }

    void schemas()
    {
        const Examiner e = examiner();
        // The gate is absent from the IDs, so the examiner can neither ask about it as a criterion
        // nor give it a mark.
        QCOMPARE(e.criterionIDs(), QStringList({ "design", "results" }));
        QCOMPARE(Examiner::lensIDs(),
            QStringList(
                { "contribution", "evidence", "stakeholders", "depth", "defence", "consistency" }));
        const QJsonObject turn = e.turnSchema();
        // QJsonObject sorts its members, so the "required" array is where the intended field order
        // survives. That is why order is checked on it and not on the properties.
        QCOMPARE(turn["required"].toArray(),
            QJsonArray(
                { "reaction", "question", "kind", "criterion", "end_viva", "private_note" }));
        // A question may target a weighted criterion or a lens: the two rubric IDs come first,
        // then the six lens IDs.
        QCOMPARE(turn["properties"]["criterion"]["enum"].toArray(),
            QJsonArray({ "design", "results", "contribution", "evidence", "stakeholders", "depth",
                "defence", "consistency" }));
        const QJsonObject card = e.scorecardSchema();
        QCOMPARE(card["properties"]["criteria"]["description"].toString(),
            QString("Exactly one entry for each of the 2 weighted rubric criteria."));
        QCOMPARE(card["required"].toArray().first().toString(), QString("overall_comment"));
        QCOMPARE(card["required"].toArray().last().toString(), QString("confidence_note"));
        for (const auto &[name, schema] :
            { std::pair { "turn", turn }, { "notes", Examiner::notesSchema() },
                { "scorecard", card }, { "comparison", Examiner::comparisonSchema() } })
            checkClosed(schema, name);
        compareGolden(QJsonObject { { "turn", turn }, { "notes", Examiner::notesSchema() },
                          { "scorecard", card }, { "comparison", Examiner::comparisonSchema() } },
            "schemas.json");
    }

    void rubricWithoutWeightedCriteriaFailsBeforeSending()
    {
        Rubric r = smallRubric();
        // Keeps just the ethics gate, leaving a rubric that is not empty but has nothing with a
        // positive weight.
        r.criteria = { r.criteria[1] };
        const Examiner e = examiner(r);
        try {
            // Written out as try and catch because the message is checked too; the macro used for
            // gradeBody further down checks the exception's type alone.
            e.nextTurnBody({});
            QFAIL("expected an error");
        } catch (const Examiner::Error &error) {
            QCOMPARE(QString::fromUtf8(error.what()),
                QString("The marking rubric has no weighted criteria."));
        }
        QVERIFY_THROWS_EXCEPTION(Examiner::Error, e.gradeBody({}, VivaSession()));
        // Live notes do not depend on the criteria.
        QVERIFY(e.liveNotesBody("", "", 0, std::nullopt, false).contains("messages"));
    }

    void gateRule()
    {
        Rubric r = smallRubric();
        QCOMPARE(examiner(r).gateRule(),
            QString("ethics_gate: reports the rubric's pass/fail gate (Ethics form). "
                    "\"confirmed\" only if the student clearly stated it is met (e.g. the "
                    "ethics application was completed or discussed with the supervisor)."));
        // A negative weight counts as a gate just as 0 does, so the dividing line is whether the
        // weight is above zero. Several gates are joined with "; ".
        r.criteria.append({ "late", "Late penalty", -1, "", {} });
        QVERIFY(examiner(r).gateRule().contains("(Ethics form; Late penalty)"));
        r.criteria = { r.criteria[0] };
        QCOMPARE(examiner(r).gateRule(),
            QString("ethics_gate: this rubric has no pass/fail gate; set status "
                    "\"not_mentioned\" and note \"n/a\"."));
    }

    // The phase decides what belongs to the presentation, not the clock: the speech at 3725 s is
    // kept although the presentation ended at 612.4 s, while the "qa" speech and slide are left
    // out.
    void presentationRecordTimeline()
    {
        SlideFolder slides(3);
        // Slide 3 is still listed in the session but its file is gone, as when a capture was
        // deleted later.
        QFile::remove(slides.path(3));
        VivaSession s = presentedSession();
        s.transcript = { { QUuid::createUuid(), 59.5, 70, "first words", "presentation", {} },
            { QUuid::createUuid(), 80, 90, "after the gone slide", "presentation", {} },
            { QUuid::createUuid(), 3725, 3730, "late words", "presentation", {} },
            { QUuid::createUuid(), 900, 910, "an answer", "qa", 0 } };
        // Slide 3 falls between the interjection and the speech at 80 s. If its caption were
        // written without an image, it would split the text block checked below.
        s.slides = { slide(1, 59.6), slide(3, 75), slide(2, 950, "qa") };
        // Of these notes just the one starting with "INTERJECTION:" reaches the record. The live
        // notepad and the private note must not be repeated to the model as part of the timeline.
        s.notes = { { QUuid::createUuid(), 59.7, "INTERJECTION: define latency?" },
            { QUuid::createUuid(), 60, "live notepad" },
            { QUuid::createUuid(), 61, "PRIVATE: weak" } };
        DeliveryStats d;
        d.presentationWords = 1234;
        d.wordsPerMinute = 120.9;
        d.fillerCount = 7;
        d.longPauses = 2;
        s.delivery = d;
        const QJsonArray blocks = Examiner::presentationRecord(s, slides.folder());
        QCOMPARE(blocks.size(), 6);
        // Pace is cut, not rounded: 120.9 gives 120. The screen count is 2 because it includes the
        // deleted slide but not the "qa" one, so it counts captures of the presentation and not
        // the images attached.
        QCOMPARE(textOf(blocks[0]),
            QString("PRESENTATION RECORD\nPresentation length: 10:12 (target 15 min). Words: "
                    "1234, pace 120 wpm, filler words: 7, long pauses (>4 s): 2, distinct "
                    "screens shown: 2.\nBelow is the timeline: speech (ASR) in [mm:ss] order, "
                    "with a screenshot whenever the screen changed."));
        // Timeline stamps round to the nearest second, so 59.5, 59.6 and 59.7 all print as 01:00.
        // Sorting has to use the raw times, or the order of the three would be lost.
        QCOMPARE(textOf(blocks[1]), QString("[01:00] first words\n"));
        QCOMPARE(textOf(blocks[2]), QString("[01:00] SCREEN:"));
        QCOMPARE(blocks[3]["type"].toString(), QString("image"));
        QCOMPARE(blocks[3]["source"]["media_type"].toString(), QString("image/jpeg"));
        // Speech is gathered into one block until an image interrupts it. Hence the six blocks:
        // header, text, caption, image, text, closing instruction.
        QCOMPARE(imageData(blocks[3]), QString("img1"));
        // The deleted slide leaves no trace; speech around it stays in one block.
        QCOMPARE(textOf(blocks[4]),
            QString("[01:00] EXAMINER INTERJECTION: define latency?\n"
                    "[01:20] after the gone slide\n[62:05] late words\n"));
        QCOMPARE(textOf(blocks[5]),
            QString("The presentation has ended. Begin the questioning: give a brief neutral "
                    "transition in `reaction` and ask your first question. You may ask at most "
                    "5 questions in total, including follow-ups."));
    }

    // The lists are filled in the opposite order, with equal times, so the result can come just
    // from the rule for ties: speech, then screen, then interjection.
    void presentationRecordTiesKeepKindOrder()
    {
        SlideFolder slides(1);
        VivaSession s = presentedSession();
        s.notes = { { QUuid::createUuid(), 10, "INTERJECTION: why?" } };
        s.slides = { slide(1, 10) };
        s.transcript = { { QUuid::createUuid(), 10, 12, "speech", "presentation", {} } };
        const QJsonArray blocks = Examiner::presentationRecord(s, slides.folder());
        QCOMPARE(textOf(blocks[1]), QString("[00:10] speech\n"));
        QCOMPARE(textOf(blocks[2]), QString("[00:10] SCREEN:"));
        QCOMPARE(textOf(blocks[4]), QString("[00:10] EXAMINER INTERJECTION: why?\n"));
    }

    void presentationRecordWithNothing()
    {
        VivaSession s = presentedSession();
        // With no end time and no statistics the header falls back to zeros. The three blocks are
        // the header, a placeholder in place of the timeline, and the closing instruction.
        s.presentationEndedAt.reset();
        const QJsonArray blocks = Examiner::presentationRecord(s, QDir::tempPath());
        QCOMPARE(blocks.size(), 3);
        QVERIFY(textOf(blocks[0]).contains("Presentation length: 00:00 (target 15 min). Words: 0, "
                                           "pace 0 wpm"));
        QCOMPARE(
            textOf(blocks[1]), QString("(No speech was transcribed during the presentation.)"));
    }

    void slideSampling_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QList<int>>("expected"); // 1-based slide numbers sent
        auto range = [](int from, int step, int n) {
            QList<int> r;
            for (int i = 0; i < n; ++i)
                r.append(from + i * step);
            return r;
        };
        // At most 40 images are sent, spread evenly. The rows fit taking index i * count / 40,
        // rounded down, for i from 0 to 39: with 41 slides the last index is 39 * 41 / 40 = 39,
        // which is slide 40, and with 1000 it is 975, slide 976.
        QTest::newRow("40") << 40 << range(1, 1, 40);
        QTest::newRow("41") << 41 << range(1, 1, 40);
        QTest::newRow("80") << 80 << range(1, 2, 40);
        QTest::newRow("1000") << 1000 << range(1, 25, 40);
    }

    void slideSampling()
    {
        QFETCH(int, count);
        QFETCH(QList<int>, expected);
        SlideFolder slides(count);
        VivaSession s = presentedSession();
        for (int n = 1; n <= count; ++n)
            s.slides.append(slide(n, n));
        const QJsonArray blocks = Examiner::presentationRecord(s, slides.folder());
        QList<int> sent;
        for (const QJsonValue &b : blocks) {
            // Drops the "img" prefix, so "img26" becomes 26 and can be compared with the expected
            // slide numbers.
            if (b["type"] == "image")
                sent.append(imageData(b).mid(3).toInt());
        }
        QCOMPARE(sent, expected);
        // The header reports how many screens were captured, even when far fewer are attached:
        // 1000 captured still reads 1000 with 40 images sent.
        QVERIFY(textOf(blocks[0]).contains(QString("distinct screens shown: %1.").arg(count)));
    }

    // The paths lead to files that exist and can be opened, so a missing image means the path was
    // refused, not that reading failed.
    void slidePathsOutsideTheFolderAreNotRead()
    {
        QTemporaryDir root;
        QDir(root.path()).mkpath("session/slides");
        QFile secret(root.filePath("secret.jpg"));
        QVERIFY(secret.open(QIODevice::WriteOnly));
        secret.write("secret");
        secret.close();
        // The link's name looks like an ordinary slide, so checking the text of the path is not
        // enough; its target has to be resolved to see that it lies outside the session folder.
        QFile::link(secret.fileName(), root.filePath("session/slides/002.jpg"));
        // The name ends in a newline. In a regular expression "$" also matches just before a final
        // newline, so a pattern ended that way would accept this name.
        QFile oddName(root.filePath("session/slides/003.jpg\n"));
        QVERIFY(oddName.open(QIODevice::WriteOnly));
        oddName.write("odd");
        oddName.close();
        VivaSession s = presentedSession();
        const QStringList files = { "../secret.jpg", "slides/../../secret.jpg",
            root.filePath("secret.jpg"), "slides/002.jpg", "slides/003.jpg\n" };
        for (const QString &file : files)
            s.slides.append({ QUuid::createUuid(), 1, file, "presentation" });
        const QJsonArray blocks = Examiner::presentationRecord(s, root.filePath("session"));
        for (const QJsonValue &b : blocks)
            QVERIFY(b["type"] != "image");
        // answerMessage must follow the same path rule: one block means that the answer text is
        // there and no slide is.
        QCOMPARE(
            Examiner::answerMessage(QATurn(), s.slides, root.filePath("session"), 2).size(), 1);
    }

    void answerMessage_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<qint64>("remaining");
        QTest::addColumn<QString>("expected");
        const QString head = "STUDENT'S ANSWER to question 3 (spoke for 41 s):\n";
        const QString limit = "The question limit is reached. Set end_viva to true, give a brief "
                              "closing remark in `reaction` and leave `question` empty.";
        // A negative remainder reads the same as 0, so overshooting the limit still closes the
        // viva. The explicit qint64 is needed because Qt Test requires the streamed type to match
        // the column's type exactly.
        QTest::newRow("-1") << " We measured it. " << qint64(-1)
                            << head + "We measured it.\n\n" + limit;
        QTest::newRow("0") << "We measured it." << qint64(0)
                           << head + "We measured it.\n\n" + limit;
        QTest::newRow("1") << "x" << qint64(1)
                           << head
                + "x\n\nYou may ask exactly one more question; make it the most "
                  "important remaining one.";
        QTest::newRow("2") << "x" << qint64(2) << head + "x\n\nYou may ask up to 2 more questions.";
        // The answer is trimmed before the test for emptiness, so whitespace alone counts as no
        // answer.
        QTest::newRow("blank") << " \n\t \n"
                               << qint64(3)
                               << head
                + "(no audible answer)\n\nYou may ask up to 3 more questions.";
    }

    void answerMessage()
    {
        QFETCH(QString, answer);
        QFETCH(qint64, remaining);
        QFETCH(QString, expected);
        QATurn turn;
        // Indexes start at 0 and the prompt counts from 1, so index 2 is announced as question 3.
        turn.index = 2;
        turn.answer = answer;
        // Answer length is cut to whole seconds, so 41.9 appears as 41 s, unlike the timeline
        // stamps, which are rounded.
        turn.answerSeconds = 41.9;
        const QJsonArray blocks = Examiner::answerMessage(turn, {}, QDir::tempPath(), remaining);
        QCOMPARE(blocks.size(), 1);
        QCOMPARE(textOf(blocks[0]), expected);
    }

    void answerMessageAttachesTheLastFourSlides()
    {
        SlideFolder slides(6);
        // The last four are chosen before the files are read, so a lost file is not made up for by
        // reaching back to slide 2.
        QFile::remove(slides.path(4));
        QList<SlideCapture> captured;
        for (int n = 1; n <= 6; ++n)
            captured.append(slide(n, 100 + n, "qa"));
        QATurn turn;
        const QJsonArray blocks = Examiner::answerMessage(turn, captured, slides.folder(), 2);
        // 3rd to 6th; the unreadable 4th still counts as one of the four.
        QCOMPARE(blocks.size(), 7);
        // Three readable slides give a caption and an image each, and the answer comes last: 3 * 2
        // + 1 = 7 blocks, with images at the odd positions. Slide 3 was taken at 103 s, hence
        // 01:43.
        QCOMPARE(textOf(blocks[0]), QString("[01:43] Student showed on screen:"));
        QCOMPARE(imageData(blocks[1]), QString("img3"));
        QCOMPARE(imageData(blocks[3]), QString("img5"));
        QCOMPARE(imageData(blocks[5]), QString("img6"));
        QVERIFY(textOf(blocks[6]).startsWith("STUDENT'S ANSWER to question 1 (spoke for 0 s):\n"
                                             "(no audible answer)"));
    }

    void liveNotesBody()
    {
        SlideFolder slides(1);
        const Examiner e = examiner();
        QJsonObject body = e.liveNotesBody("", "[00:05] hello", 125.5, slides.path(1), false);
        // The body has no "model" key. It is there once the request is sent, so it is added after
        // this builder has run.
        QCOMPARE(body.keys(),
            QStringList({ "cache_control", "max_tokens", "messages", "output_config", "system",
                "thinking" }));
        QCOMPARE(body["max_tokens"].toInteger(), qint64(8000));
        QCOMPARE(body["output_config"].toObject(),
            QJsonObject({ { "effort", "low" },
                { "format",
                    QJsonObject {
                        { "type", "json_schema" }, { "schema", Examiner::notesSchema() } } } }));
        const QJsonArray content = body["messages"][0]["content"].toArray();
        QCOMPARE(content.size(), 3);
        QCOMPARE(textOf(content[0]), QString("Current screen:"));
        // 125.5 s rounds up to 126, which is 02:06. Empty notes are shown as "(none)" so that the
        // model does not meet a blank section.
        QCOMPARE(textOf(content[2]),
            QString("LIVE: the student is still presenting (elapsed 02:06). Do not mark yet.\n"
                    "Your notes so far:\n(none)\n\nNew speech since your last notes:\n"
                    "[00:05] hello\n\nUpdate your notepad. Interruptions are disabled: "
                    "interjection must be an empty string."));
        // An unreadable screenshot drops the caption together with the image, leaving the text
        // block alone, and the notes request still goes ahead.
        body = e.liveNotesBody("- claims", "x", 1, QString("/nonexistent.jpg"), true);
        const QJsonArray single = body["messages"][0]["content"].toArray();
        QCOMPARE(single.size(), 1);
        QVERIFY(textOf(single[0]).contains("Your notes so far:\n- claims\n"));
        QVERIFY(textOf(single[0]).endsWith("real examiners rarely interrupt, so usually leave "
                                           "interjection empty."));
    }

    void requestBodiesGolden()
    {
        const Examiner e = examiner();
        const QJsonArray conversation = { QJsonObject { { "role", "user" },
            { "content", QJsonArray { QJsonObject { { "type", "text" }, { "text", "hi" } } } } } };
        const QJsonObject turn = e.nextTurnBody(conversation);
        QCOMPARE(turn["max_tokens"].toInteger(), qint64(32000));
        QCOMPARE(turn["output_config"]["effort"].toString(), QString("medium"));
        QCOMPARE(turn["messages"].toArray(), conversation);

        VivaSession s = presentedSession();
        // The three answers cover the separate cases in the log: real text, spaces alone, and
        // nothing. The last two turns have no answer time or length, which must print as 0 s.
        s.turns = { { QUuid::createUuid(), 0, 95, "", "Why?", "probe", "design", "Because.", 120,
                        25.7 },
            { QUuid::createUuid(), 1, 130, "", "And?", "challenge", "depth", "  ", {}, {} },
            { QUuid::createUuid(), 2, 140, "", "Last?", "closing", "results", "", {}, {} } };
        const QJsonObject grade = e.gradeBody(conversation, s);
        QCOMPARE(grade["max_tokens"].toInteger(), qint64(64000));
        QCOMPARE(grade["output_config"]["effort"].toString(), QString("high"));
        const QJsonArray messages = grade["messages"].toArray();
        // Marking extends the conversation: the one message passed in, then a new one with the
        // instructions and the log.
        QCOMPARE(messages.size(), 2);
        const QString marking = textOf(messages[1]["content"][0]);
        // The session has a 15.9-minute target and an end time, yet the figures are zeros, because
        // they are read from the delivery statistics, which are not set. In the log 25.7 s is cut
        // to 25, and an answer of two spaces is printed as it stands, while an empty one becomes
        // "(no answer)".
        QVERIFY(marking.startsWith(
            "THE VIVA HAS ENDED. Now mark it.\n\nDelivery measurements (computed by the app, "
            "reliable):\n- Presentation: 00:00 against a 0-minute target; 0 words; 0 wpm; filler "
            "words 0 ; long pauses 0; screens shown 0.\n- Q&A: 0 questions; average answer 0 words "
            "/ 0 s.\n\nFull Q&A log (questions indexed from 1):\n"
            "Q1 [probe \u00b7 design] at 01:35: Why?\nA (25 s): Because.\n\n"
            "Q2 [challenge \u00b7 depth] at 02:10: And?\nA (0 s):   \n\n"
            "Q3 [closing \u00b7 results] at 02:20: Last?\nA (0 s): (no answer)\n\n"
            "\n\nMarking rules:\n- Produce exactly one entry for each of the 2 weighted criteria: "
            "design, results."));
        QVERIFY(marking.contains(
            "\n- ethics_gate: reports the rubric's pass/fail gate (Ethics form)."));
        QVERIFY(marking.contains("question_review: one entry per question asked."));

        VivaSession previous = presentedSession();
        previous.title = "Mock viva #1";
        Scorecard card;
        card.criteria = { { "design", "Good", 64, {}, { "no baseline", "thin" }, {} } };
        card.lenses = { { "depth", 6, "ok" } };
        card.weaknesses = { "pace" };
        card.top_actions = { "measure", "rehearse" };
        // 63.25 is exact in binary, so printing one decimal is a true tie; the expected text below
        // is 63.2, not 63.3.
        card.weightedMark = 63.25;
        previous.scorecard = card;
        DeliveryStats d;
        d.presentationSeconds = 600;
        d.wordsPerMinute = 131.6;
        d.fillerCount = 4;
        d.avgAnswerWords = 40.2;
        previous.delivery = d;
        const QJsonObject compare = e.compareBody(previous, presentedSession());
        // There is no cache_control here, in contrast to the live notes body above.
        QCOMPARE(compare.keys(),
            QStringList({ "max_tokens", "messages", "output_config", "system", "thinking" }));
        QCOMPARE(compare["max_tokens"].toInteger(), qint64(16000));
        QVERIFY(compare["system"].toString().endsWith(
            "Small mark changes (\u22643) are within marking noise; say so."));
        const QString user = compare["messages"][0]["content"].toString();
        // What follows "on" is left unchecked, and the next check picks up again at the mark.
        QVERIFY(user.startsWith("PREVIOUS SESSION\nSession \"Mock viva #1\" on "));
        // IDs are turned into titles: "design" through the rubric and "depth" through the lens
        // table. The current session has neither scorecard nor statistics, so its section stays
        // empty under its heading. Pace 131.6 and answer length 40.2 are both cut to whole
        // numbers.
        QVERIFY(user.contains(". Weighted mark 63.2.\n- Design: 64 (Good). Gaps: no baseline; "
                              "thin\n- Lens Depth of explanation: 6/10. ok\nWeaknesses: pace\nTop "
                              "actions given: measure; rehearse\nDelivery: 10:00, 131 wpm, "
                              "fillers 4, avg answer 40 words.\n\n\nCURRENT SESSION\n\n\nDid the "
                              "student act on the previous top actions? What should they focus on "
                              "next?"));
        QCOMPARE(
            compare["output_config"]["format"]["schema"].toObject(), Examiner::comparisonSchema());
        // The turns above get random IDs on each run, so this comparison also shows that none of
        // them ends up in the request body.
        compareGolden(QJsonObject { { "nextTurn", turn }, { "grade", grade } }, "bodies.json");
    }

    void replies()
    {
        // Unknown keys such as "extra" are ignored, so a reply with more fields than expected
        // still decodes. An empty string is a valid value for a required key.
        const auto turn = Json::decode<Examiner::TurnReply>(
            R"({"reaction":"","question":"Q?","kind":"probe","criterion":"depth","end_viva":false,"private_note":"n","extra":1})");
        QCOMPARE(turn.question, QString("Q?"));
        QVERIFY_THROWS_EXCEPTION(Json::DecodeError,
            Json::decode<Examiner::TurnReply>(
                R"({"reaction":"","question":"Q?","kind":"probe","criterion":"depth","end_viva":false})"));
        // The string "false" is not converted to a boolean. A wrong type fails the decode just as
        // a missing key does.
        QVERIFY_THROWS_EXCEPTION(Json::DecodeError,
            Json::decode<Examiner::TurnReply>(
                R"({"reaction":"","question":"Q?","kind":"probe","criterion":"depth","end_viva":"false","private_note":""})"));
        QCOMPARE(Json::decode<Examiner::NotesReply>(R"({"notes":"a","interjection":""})").notes,
            QString("a"));
    }
};

QTEST_GUILESS_MAIN(TestExaminerPrompts)
#include "tst_examinerprompts.moc"
