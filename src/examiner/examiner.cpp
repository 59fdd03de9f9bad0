/*
 * Builds the JSON requests of a mock viva and turns the model's replies into typed values. The
 * coroutines at the end share one path: a body method puts together messages, schema, effort and
 * token limit, ClaudeClient::send() carries them, and ClaudeClient::decode() reads the reply. The
 * caller holds the conversation: presentationRecord() supplies the blocks that open it,
 * answerMessage() those for an answer, and gradeBody() adds the marking request to a copy. A
 * schema and the type that decodes its reply name the same fields and must change together.
 */
#include "examiner.h"

#include "examinerprompts.h"
#include "lenses.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <variant>

namespace {

QString clock(double seconds)
{
    return formatClock(seconds);
}

// A double written as a whole number with its fraction dropped.
QString whole(double value)
{
    // NaN and infinity have no whole-number form, and casting them to an integer is undefined.
    if (!std::isfinite(value))
        return QStringLiteral("0");
    const double truncated = std::trunc(value);
    // A qint64 reaches about 9.22e18, so below 9.0e18 the cast cannot overflow: 12.9 gives "12".
    // Larger values go through snprintf; the largest double has 309 digits, which fits the buffer
    // with sign and terminator.
    if (std::fabs(truncated) < 9.0e18)
        return QString::number(qint64(truncated));
    char buffer[400];
    std::snprintf(buffer, sizeof buffer, "%.0f", truncated);
    return QString::fromLatin1(buffer);
}

QJsonObject textBlock(const QString &text)
{
    return { { QStringLiteral("type"), QStringLiteral("text") }, { QStringLiteral("text"), text } };
}

// The media type is fixed, so the bytes handed in must be a JPEG file.
QJsonObject imageBlock(const QByteArray &jpeg)
{
    return { { QStringLiteral("type"), QStringLiteral("image") },
        { QStringLiteral("source"),
            QJsonObject { { QStringLiteral("type"), QStringLiteral("base64") },
                { QStringLiteral("media_type"), QStringLiteral("image/jpeg") },
                { QStringLiteral("data"), QString::fromLatin1(jpeg.toBase64()) } } } };
}

// Content may be a plain string, as compareBody() passes it, or an array of blocks, as the other
// callers do.
QJsonObject userMessage(const QJsonValue &content)
{
    return { { QStringLiteral("role"), QStringLiteral("user") },
        { QStringLiteral("content"), content } };
}

// Slide paths come from a session file; only our own "slides/NNN.jpg" form inside the session
// folder is read, so a crafted file cannot make us upload anything else.
std::optional<QByteArray> readSlide(const QString &folder, const QString &relative)
{
    const std::optional<QString> path = slideFilePath(folder, relative);
    // A refused path and an unreadable file give the same empty result, and the callers then go on
    // without that screenshot.
    if (!path)
        return std::nullopt;
    QFile file(*path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

QJsonObject stringSchema(const QString &description = {})
{
    QJsonObject schema { { QStringLiteral("type"), QStringLiteral("string") } };
    if (!description.isEmpty())
        schema.insert(QStringLiteral("description"), description);
    return schema;
}

// The values must not be empty; requireGradedCriteria() checks this for the lists that come from
// the rubric.
QJsonObject enumSchema(const QStringList &values, const QString &description = {})
{
    QJsonObject schema = stringSchema(description);
    schema.insert(QStringLiteral("enum"), QJsonArray::fromStringList(values));
    return schema;
}

// The type is a JSON Schema type name such as "boolean" or "integer".
QJsonObject typedSchema(const char *type, const QString &description = {})
{
    QJsonObject schema { { QStringLiteral("type"), QLatin1StringView(type) } };
    if (!description.isEmpty())
        schema.insert(QStringLiteral("description"), description);
    return schema;
}

// Sets no minimum or maximum length. Where a count matters, the description asks for it in words,
// so a reply with another count still fits the schema.
QJsonObject arraySchema(const QJsonObject &items, const QString &description = {})
{
    QJsonObject schema { { QStringLiteral("type"), QStringLiteral("array") },
        { QStringLiteral("items"), items } };
    if (!description.isEmpty())
        schema.insert(QStringLiteral("description"), description);
    return schema;
}

QJsonObject stringArraySchema(const QString &description = {})
{
    return arraySchema(stringSchema(), description);
}

// A closed object: every property required, in the order given.
QJsonObject objectSchema(const QList<std::pair<QString, QJsonObject>> &properties)
{
    // The order survives only in this array, because QJsonObject sorts its keys.
    QJsonArray required;
    QJsonObject props;
    for (const auto &[name, schema] : properties) {
        required.append(name);
        props.insert(name, schema);
    }
    return { { QStringLiteral("type"), QStringLiteral("object") },
        { QStringLiteral("additionalProperties"), false }, { QStringLiteral("required"), required },
        { QStringLiteral("properties"), props } };
}

// Read from the resources built into the program. If it cannot be opened, the guidance section of
// the prompt is left empty and the request still goes out.
QString moduleGuidance()
{
    QFile file(QStringLiteral(":/Module/viva_expectations.txt"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

// A session without measurements gives default values, so the texts built from it need no special
// case.
DeliveryStats deliveryOf(const VivaSession &session)
{
    return session.delivery.value_or(DeliveryStats {});
}

// Describes one marked session as plain text for compareBody(). A session without a scorecard
// gives an empty text.
QString sessionSummary(const VivaSession &session, const Rubric &rubric)
{
    if (!session.scorecard)
        return {};
    const Scorecard &s = *session.scorecard;
    const QLocale locale;
    const QDateTime when = session.createdAt.toLocalTime();
    // One decimal place, so a mark of 64.37 is shown as 64.4.
    char mark[64];
    std::snprintf(mark, sizeof mark, "%.1f", s.weightedMark);
    QString text = QStringLiteral("Session \"") + session.title + QStringLiteral("\" on ")
        + locale.toString(when.date(), QStringLiteral("d MMM yyyy")) + QStringLiteral(", ")
        + locale.toString(when.time(), QLocale::ShortFormat) + QStringLiteral(". Weighted mark ")
        + QString::fromLatin1(mark) + QStringLiteral(".\n");
    // A criterion adds its name, mark, band and gaps. The scorecard's evidence and improvement
    // lists stay out, which keeps the comparison short.
    for (const CriterionScore &c : s.criteria)
        text += QStringLiteral("- ") + rubric.name(c.id) + QStringLiteral(": ")
            + QString::number(c.mark) + QStringLiteral(" (") + c.band + QStringLiteral("). Gaps: ")
            + c.gaps.join(QStringLiteral("; ")) + u'\n';
    for (const LensScore &l : s.lenses)
        text += QStringLiteral("- Lens ") + Lenses::title(l.id) + QStringLiteral(": ")
            + QString::number(l.score) + QStringLiteral("/10. ") + l.comment + u'\n';
    text += QStringLiteral("Weaknesses: ") + s.weaknesses.join(QStringLiteral("; "))
        + QStringLiteral("\nTop actions given: ") + s.top_actions.join(QStringLiteral("; "))
        + u'\n';
    // Without measurements the line is left out altogether; going through deliveryOf() here would
    // show default values as if they had been measured.
    if (session.delivery) {
        const DeliveryStats &d = *session.delivery;
        text += QStringLiteral("Delivery: ") + clock(d.presentationSeconds) + QStringLiteral(", ")
            + whole(d.wordsPerMinute) + QStringLiteral(" wpm, fillers ")
            + QString::number(d.fillerCount) + QStringLiteral(", avg answer ")
            + whole(d.avgAnswerWords) + QStringLiteral(" words.\n");
    }
    return text;
}

} // namespace

Examiner::TurnReply Examiner::TurnReply::fromJson(const Json::Object &json)
{
    // The values are matched to fields by position. Swapping two of the strings would still
    // compile and would mix up the fields without an error.
    return { json.required<QString>(u"reaction"), json.required<QString>(u"question"),
        json.required<QString>(u"kind"), json.required<QString>(u"criterion"),
        json.required<bool>(u"end_viva"), json.required<QString>(u"private_note") };
}

// Writes the keys that fromJson() reads and turnSchema() asks for, so a stored reply can be read
// back.
QJsonObject Examiner::TurnReply::toJson() const
{
    return Json::Writer()
        .put("reaction", reaction)
        .put("question", question)
        .put("kind", kind)
        .put("criterion", criterion)
        .put("end_viva", end_viva)
        .put("private_note", private_note)
        .object();
}

Examiner::NotesReply Examiner::NotesReply::fromJson(const Json::Object &json)
{
    // Matched by position as well: notes first, then the interjection.
    return { json.required<QString>(u"notes"), json.required<QString>(u"interjection") };
}

QJsonObject Examiner::NotesReply::toJson() const
{
    return Json::Writer().put("notes", notes).put("interjection", interjection).object();
}

Examiner::Examiner(ClaudeClient client, Rubric rubric, QString materials, QString studentContext,
    QString panelStyle, Efforts efforts)
    : m_client(std::move(client))
    , m_rubric(std::move(rubric))
    , m_materials(std::move(materials))
    , m_studentContext(std::move(studentContext))
    , m_panelStyle(std::move(panelStyle))
    , m_efforts(std::move(efforts))
{ }

// Builds the three system blocks: role and rules, then rubric, lenses and guidance, then student
// and materials. They depend only on the examiner's settings, so they come out the same on each
// turn. The service caches by exact prefix, so anything that changes from turn to turn belongs in
// the messages; here it would make the cached part useless.
QJsonArray Examiner::systemBlocks() const
{
    const QString role = QStringLiteral("You are the examiner in a mock final-year project viva (")
        + m_rubric.module
        + QStringLiteral(") at Tolmere Institute / University of Carrowfield. The student "
                         "practises with you; your job is to behave like a real, fair, demanding "
                         "examiner and to mark them as a real panel would.\n\n")
        + ExaminerPrompts::panelStyleText(m_panelStyle) + QString::fromUtf8(ExaminerPrompts::rules);

    // The id is shown in brackets because the schemas make the model answer with lens ids, not
    // titles.
    QStringList lensLines;
    for (const Lenses::Lens &lens : Lenses::all)
        lensLines.append(QStringLiteral("- [") + lens.id + QStringLiteral("] ") + lens.title
            + QStringLiteral(": ") + lens.description);
    // The tags keep the official rubric apart from the extra lenses, which give feedback but carry
    // no weight in the mark.
    const QString rubricText = QStringLiteral("<marking_rubric>\n") + m_rubric.promptText()
        + QStringLiteral("\n</marking_rubric>\n\n<additional_examiner_lenses note=\"not part of "
                         "the official mark; used for feedback\">\n")
        + lensLines.join(u'\n')
        + QStringLiteral("\n</additional_examiner_lenses>\n\n<module_guidance>\n")
        + moduleGuidance() + QStringLiteral("\n</module_guidance>");

    const QString studentText = QStringLiteral("<student>\n") + m_studentContext
        + QStringLiteral("\n</student>\n\n<submitted_materials>\n") + m_materials
        + QStringLiteral("\n</submitted_materials>");
    QJsonObject student = textBlock(studentText);
    // Marks the end of the reusable prefix: this block and the two before it are kept for an hour,
    // so the long materials need not be processed afresh on each question. body() adds a second
    // marker, without a lifetime of its own, for the conversation.
    student.insert(QStringLiteral("cache_control"),
        QJsonObject { { QStringLiteral("type"), QStringLiteral("ephemeral") },
            { QStringLiteral("ttl"), QStringLiteral("1h") } });
    // The marked block has to stay last, since a cache marker covers only what comes before it and
    // the block itself.
    return { textBlock(role), textBlock(rubricText), student };
}

// Holds the weighted criteria only. Pass/fail gates are left out here and reported through
// ethics_gate, as gateRule() explains to the model.
QStringList Examiner::criterionIDs() const
{
    QStringList ids;
    for (const RubricCriterion &criterion : m_rubric.graded())
        ids.append(criterion.id);
    return ids;
}

const QStringList &Examiner::lensIDs()
{
    // Built once on first use, as the lens table is the same for every examiner. The returned
    // reference stays valid for the rest of the program.
    static const QStringList ids = [] {
        QStringList result;
        for (const Lenses::Lens &lens : Lenses::all)
            result.append(lens.id);
        return result;
    }();
    return ids;
}

// Built anew on each call because the allowed criteria come from this examiner's rubric.
// notesSchema() and comparisonSchema() do not depend on the rubric, so each keeps one static copy.
QJsonObject Examiner::turnSchema() const
{
    // The criterion field takes rubric and lens ids from one combined list, so a question can aim
    // at either. The rule that an empty question goes with end_viva is given in words only; the
    // schema also accepts other combinations.
    return objectSchema({
        { QStringLiteral("reaction"),
            stringSchema(QStringLiteral("Brief spoken response to the student's previous answer or "
                                        "question (neutral acknowledgement, clarification, or a "
                                        "pointed observation). Empty string if none.")) },
        { QStringLiteral("question"),
            stringSchema(
                QStringLiteral("The next single question, spoken style, at most ~45 words. "
                               "Empty only when end_viva is true.")) },
        { QStringLiteral("kind"),
            enumSchema(
                { QStringLiteral("clarify"), QStringLiteral("probe"), QStringLiteral("challenge"),
                    QStringLiteral("follow_up"), QStringLiteral("evidence_request"),
                    QStringLiteral("new_topic"), QStringLiteral("closing") }) },
        { QStringLiteral("criterion"),
            enumSchema(criterionIDs() + lensIDs(),
                QStringLiteral("Rubric criterion or lens this question mainly tests.")) },
        { QStringLiteral("end_viva"),
            typedSchema("boolean",
                QStringLiteral("True only when you have enough evidence to mark "
                               "and want to close the viva.")) },
        { QStringLiteral("private_note"),
            stringSchema(
                QStringLiteral("Your private assessment of the last answer for marking "
                               "later (not shown to the student). One or two sentences.")) },
    });
}

// Both fields are required, so "no interjection" is an empty string and not a missing key.
const QJsonObject &Examiner::notesSchema()
{
    static const QJsonObject schema = objectSchema({
        { QStringLiteral("notes"),
            stringSchema(
                QStringLiteral("Updated examiner notepad: short bullets of claims made, weak "
                               "spots, and things to ask later. Max ~150 words.")) },
        { QStringLiteral("interjection"),
            stringSchema(
                QStringLiteral("A short clarifying interjection to say now, or empty string. "
                               "Only if allowed and genuinely necessary.")) },
    });
    return schema;
}

// Describes the reply that grade() decodes into a Scorecard. The weighted mark is not among the
// fields, because grade() works it out itself from the criterion marks.
QJsonObject Examiner::scorecardSchema() const
{
    // Used twice, for the allowed ids and for the number of entries asked for below, so the two
    // cannot disagree.
    const QStringList ids = criterionIDs();
    // Band and mark are separate fields. That the mark lies inside the band's range is asked for
    // in the description; the schema does not check it.
    const QJsonObject criterion = objectSchema({
        { QStringLiteral("id"), enumSchema(ids) },
        { QStringLiteral("band"), enumSchema(Rubric::bandOrder) },
        { QStringLiteral("mark"),
            typedSchema("integer", QStringLiteral("0-100, inside the band's mark range.")) },
        { QStringLiteral("evidence"),
            stringArraySchema(QStringLiteral("Quotes or paraphrases from the session (with mm:ss "
                                             "where possible) that justify the mark.")) },
        { QStringLiteral("gaps"),
            stringArraySchema(
                QStringLiteral("What was missing or weak versus the next band up.")) },
        { QStringLiteral("improve"),
            stringArraySchema(QStringLiteral("Concrete, actionable improvements for next time.")) },
    });
    const QJsonObject lens = objectSchema({
        { QStringLiteral("id"), enumSchema(lensIDs()) },
        { QStringLiteral("score"), typedSchema("integer", QStringLiteral("0-10")) },
        { QStringLiteral("comment"), stringSchema() },
    });
    // These five ids are fixed here, unlike the criterion ids, which follow the rubric.
    const QJsonObject outcome = objectSchema({
        { QStringLiteral("id"),
            enumSchema({ QStringLiteral("LO1"), QStringLiteral("LO2"), QStringLiteral("LO3"),
                QStringLiteral("LO4"), QStringLiteral("LO5") }) },
        { QStringLiteral("band"), enumSchema(Rubric::bandOrder) },
        { QStringLiteral("comment"), stringSchema() },
    });
    // gateRule() tells the model to answer "not_mentioned" when the rubric has no gate, so that
    // value has to stay in the list.
    const QJsonObject gate = objectSchema({
        { QStringLiteral("status"),
            enumSchema({ QStringLiteral("confirmed"), QStringLiteral("not_mentioned"),
                QStringLiteral("unclear") }) },
        { QStringLiteral("note"), stringSchema() },
    });
    const QJsonObject contradiction = objectSchema({
        { QStringLiteral("claim"), stringSchema() },
        { QStringLiteral("conflict"), stringSchema() },
    });
    // question_index refers to the Q numbers in the log that gradeBody() writes, which are one
    // higher than QATurn::index.
    const QJsonObject review = objectSchema({
        { QStringLiteral("question_index"), typedSchema("integer") },
        { QStringLiteral("answer_quality"), typedSchema("integer", QStringLiteral("0-10")) },
        { QStringLiteral("verdict"), stringSchema() },
        { QStringLiteral("stronger_answer_would_include"), stringSchema() },
    });
    // The counts for criteria and lenses stand in the descriptions only, as arraySchema() sets no
    // lengths.
    return objectSchema({
        { QStringLiteral("overall_comment"),
            stringSchema(QStringLiteral("3-5 sentence examiner summary, direct and specific.")) },
        { QStringLiteral("criteria"),
            arraySchema(criterion,
                QStringLiteral("Exactly one entry for each of the ") + QString::number(ids.size())
                    + QStringLiteral(" weighted rubric criteria.")) },
        { QStringLiteral("lenses"),
            arraySchema(lens, QStringLiteral("Exactly one entry per examiner lens.")) },
        { QStringLiteral("learning_outcomes"), arraySchema(outcome) },
        { QStringLiteral("ethics_gate"), gate },
        { QStringLiteral("strengths"), stringArraySchema() },
        { QStringLiteral("weaknesses"), stringArraySchema() },
        { QStringLiteral("unsupported_claims"), stringArraySchema() },
        { QStringLiteral("contradictions"), arraySchema(contradiction) },
        { QStringLiteral("question_review"), arraySchema(review) },
        { QStringLiteral("top_actions"),
            stringArraySchema(
                QStringLiteral("3-6 prioritised actions for the next practice session, "
                               "most important first.")) },
        { QStringLiteral("confidence_note"),
            stringSchema(
                QStringLiteral("Caveats about this marking (e.g. transcript quality, missing "
                               "screen captures).")) },
    });
}

// The id of the earlier session is not asked for; compare() fills it in after decoding.
const QJsonObject &Examiner::comparisonSchema()
{
    static const QJsonObject schema = objectSchema({
        { QStringLiteral("trend_summary"), stringSchema() },
        { QStringLiteral("improved"), stringArraySchema() },
        { QStringLiteral("regressed"), stringArraySchema() },
        { QStringLiteral("persistent_issues"), stringArraySchema() },
        { QStringLiteral("focus_next_session"), stringArraySchema() },
    });
    return schema;
}

QString Examiner::gateRule() const
{
    const QList<RubricCriterion> gates = m_rubric.gates();
    // The schema demands an ethics_gate entry in every case, so the model must be told what to
    // write when the rubric has none.
    if (gates.isEmpty())
        return QStringLiteral("ethics_gate: this rubric has no pass/fail gate; set status "
                              "\"not_mentioned\" and note \"n/a\".");
    // Several gates share one status and one note, so their names are joined into a single rule.
    QStringList names;
    for (const RubricCriterion &gate : gates)
        names.append(gate.name);
    return QStringLiteral("ethics_gate: reports the rubric's pass/fail gate (")
        + names.join(QStringLiteral("; "))
        + QStringLiteral("). \"confirmed\" only if the student clearly stated it is met (e.g. the "
                         "ethics application was completed or discussed with the supervisor).");
}

// Builds the blocks that open the questioning: a line of measurements, then speech, screenshots
// and interjections merged by time, then the request for the first question. Text and images have
// to alternate in the order they happened, so that the model can tie what was said to what was on
// screen.
QJsonArray Examiner::presentationRecord(const VivaSession &session, const QString &folder)
{
    const DeliveryStats d = deliveryOf(session);
    QList<SlideCapture> screens;
    // Screens from other phases stay out; answerMessage() sends those shown with an answer.
    for (const SlideCapture &slide : session.slides) {
        if (slide.phase == QLatin1StringView("presentation"))
            screens.append(slide);
    }

    // The number of screens is written here before the list is thinned out below, so it gives the
    // full count even when only 40 images follow.
    QJsonArray blocks;
    blocks.append(textBlock(QStringLiteral("PRESENTATION RECORD\nPresentation length: ")
        + clock(session.presentationEndedAt.value_or(0)) + QStringLiteral(" (target ")
        + whole(session.targetPresentationMinutes) + QStringLiteral(" min). Words: ")
        + QString::number(d.presentationWords) + QStringLiteral(", pace ") + whole(d.wordsPerMinute)
        + QStringLiteral(" wpm, filler words: ") + QString::number(d.fillerCount)
        + QStringLiteral(", long pauses (>4 s): ") + QString::number(d.longPauses)
        + QStringLiteral(", distinct screens shown: ") + QString::number(screens.size())
        + QStringLiteral(".\nBelow is the timeline: speech (ASR) in [mm:ss] order, with a "
                         "screenshot whenever the screen changed.")));

    using Item = std::variant<TranscriptSegment, SlideCapture, ExaminerNote>;
    // Each entry carries its time beside the item, so one sort can merge the three kinds.
    QList<std::pair<double, Item>> items;
    bool anySpeech = false;
    for (const TranscriptSegment &segment : session.transcript) {
        if (segment.phase == QLatin1StringView("presentation")) {
            items.append({ segment.start, segment });
            anySpeech = true;
        }
    }
    // Keeps at most 40 images, spread evenly. With 100 screens the step is 2.5 and the indexes are
    // 0, 2, 5, 7 and so on up to 97. The last index is 39/40 of the size rounded down, so it stays
    // inside the list.
    if (screens.size() > 40) {
        const double step = double(screens.size()) / 40.0;
        QList<SlideCapture> sampled;
        for (int i = 0; i < 40; ++i)
            sampled.append(screens.at(qsizetype(double(i) * step)));
        screens = sampled;
    }
    for (const SlideCapture &slide : screens)
        items.append({ slide.time, slide });
    for (const ExaminerNote &note : session.notes) {
        // Notes without this prefix are left out of the record.
        if (note.text.startsWith(QLatin1StringView("INTERJECTION:")))
            items.append({ note.time, note });
    }
    // The sort must be stable: at equal times the entries keep the order in which they were added,
    // so speech comes before a screen and a screen before an interjection.
    std::stable_sort(
        items.begin(), items.end(), [](const auto &a, const auto &b) { return a.first < b.first; });

    // Gathers consecutive lines of speech and interjections into one text block, which ends only
    // where an image has to come in between.
    QString pending;
    auto flush = [&] {
        if (!pending.isEmpty()) {
            blocks.append(textBlock(pending));
            pending.clear();
        }
    };
    for (const auto &[time, item] : items) {
        if (const auto *segment = std::get_if<TranscriptSegment>(&item)) {
            pending += u'[' + clock(segment->start) + QStringLiteral("] ") + segment->text + u'\n';
        } else if (const auto *note = std::get_if<ExaminerNote>(&item)) {
            pending
                += u'[' + clock(note->time) + QStringLiteral("] EXAMINER ") + note->text + u'\n';
        } else {
            const auto &slide = std::get<SlideCapture>(item);
            const std::optional<QByteArray> jpeg = readSlide(folder, slide.file);
            // Checked before the flush, so a missing picture leaves no "SCREEN:" label behind and
            // does not split the text around it.
            if (!jpeg)
                continue;
            // The text gathered so far happened before this screen, so it must go out ahead of the
            // image.
            flush();
            blocks.append(textBlock(u'[' + clock(slide.time) + QStringLiteral("] SCREEN:")));
            blocks.append(imageBlock(*jpeg));
        }
    }
    // Sends the text that follows the last screenshot, or all of it when there was none.
    flush();
    // Says outright that there was no speech, so that a timeline with nothing but screens is not
    // taken for a cut-off record.
    if (!anySpeech)
        blocks.append(
            textBlock(QStringLiteral("(No speech was transcribed during the presentation.)")));
    blocks.append(textBlock(
        QStringLiteral("The presentation has ended. Begin the questioning: give a brief neutral "
                       "transition in `reaction` and ask your first question. You may ask at most ")
        + QString::number(session.maxQuestions)
        + QStringLiteral(" questions in total, including follow-ups.")));
    return blocks;
}

// Builds the blocks for one answer: recent screens first, then the answer with a sentence on how
// many questions are left. That number reaches the model only as this text; turnSchema() holds no
// such limit.
QJsonArray Examiner::answerMessage(const QATurn &turn, const QList<SlideCapture> &newSlides,
    const QString &folder, qint64 remaining)
{
    QJsonArray blocks;
    // Sends at most the last four new screens: with 7 the loop runs from 3 to 6, with 2 it starts
    // at 0. The signed type matters, as 2 - 4 must come out below zero for max() to correct it.
    for (qsizetype i = std::max<qsizetype>(0, newSlides.size() - 4); i < newSlides.size(); ++i) {
        const SlideCapture &slide = newSlides.at(i);
        const std::optional<QByteArray> jpeg = readSlide(folder, slide.file);
        if (!jpeg)
            continue;
        blocks.append(
            textBlock(u'[' + clock(slide.time) + QStringLiteral("] Student showed on screen:")));
        blocks.append(imageBlock(*jpeg));
    }
    QString answer = turn.answer.trimmed();
    // An answer of nothing but white space counts as silence, and the model is told so in words.
    if (answer.isEmpty())
        answer = QStringLiteral("(no audible answer)");
    QString limit;
    // Zero and negative values both close the viva. One question left has its own wording, which
    // asks for the most important one.
    if (remaining <= 0)
        limit = QStringLiteral("The question limit is reached. Set end_viva to true, give a brief "
                               "closing remark in `reaction` and leave `question` empty.");
    else if (remaining == 1)
        limit = QStringLiteral("You may ask exactly one more question; make it the most important "
                               "remaining one.");
    else
        limit = QStringLiteral("You may ask up to ") + QString::number(remaining)
            + QStringLiteral(" more questions.");
    // The index is raised by one, so index 0 is question 1, the same numbering as in the marking
    // log.
    blocks.append(
        textBlock(QStringLiteral("STUDENT'S ANSWER to question ") + QString::number(turn.index + 1)
            + QStringLiteral(" (spoke for ") + whole(turn.answerSeconds.value_or(0))
            + QStringLiteral(" s):\n") + answer + QStringLiteral("\n\n") + limit));
    return blocks;
}

// The common frame of the question, live-notes and marking requests. No model is named here, as
// ClaudeClient holds it; compareBody() builds its own frame.
QJsonObject Examiner::body(const QJsonArray &messages, const QJsonObject &schema,
    const QString &effort, qint64 maxTokens) const
{
    // The cache marker at this level is for the growing message list: a later turn repeats the
    // earlier messages unchanged, so the service can reuse them. This works only while the caller
    // appends to the conversation and leaves older messages as they were.
    return {
        { QStringLiteral("max_tokens"), maxTokens },
        { QStringLiteral("system"), systemBlocks() },
        { QStringLiteral("thinking"),
            QJsonObject { { QStringLiteral("type"), QStringLiteral("adaptive") } } },
        { QStringLiteral("output_config"),
            QJsonObject { { QStringLiteral("effort"), effort },
                { QStringLiteral("format"),
                    QJsonObject { { QStringLiteral("type"), QStringLiteral("json_schema") },
                        { QStringLiteral("schema"), schema } } } } },
        { QStringLiteral("cache_control"),
            QJsonObject { { QStringLiteral("type"), QStringLiteral("ephemeral") } } },
        { QStringLiteral("messages"), messages },
    };
}

// Called first by the two body methods whose schemas list the criterion ids. When they run inside
// nextTurn() or grade(), the Error reaches the caller on awaiting the task, and nothing has been
// sent.
void Examiner::requireGradedCriteria() const
{
    // An empty enumeration in the schema is a request the service rejects.
    if (m_rubric.graded().isEmpty())
        throw Error("The marking rubric has no weighted criteria.");
}

QJsonObject Examiner::nextTurnBody(const QJsonArray &conversation) const
{
    requireGradedCriteria();
    // The limit covers the model's thinking as well as its reply, so it is far larger than the
    // short JSON answer needs.
    return body(conversation, turnSchema(), m_efforts.question, 32000);
}

// Makes a request that stands alone: no conversation is sent, and what the model noted earlier
// comes back to it only through previousNotes. The caller therefore has to pass the notes of the
// last reply and just the speech that is new since then.
QJsonObject Examiner::liveNotesBody(const QString &previousNotes, const QString &newTranscript,
    double elapsed, const std::optional<QString> &latestSlide, bool allowInterjection) const
{
    QJsonArray blocks;
    if (latestSlide) {
        // latestSlide is opened as given, unlike the session-relative names that go through
        // readSlide(). If it cannot be opened, the request goes out without a picture.
        QFile file(*latestSlide);
        if (file.open(QIODevice::ReadOnly)) {
            blocks.append(textBlock(QStringLiteral("Current screen:")));
            blocks.append(imageBlock(file.readAll()));
        }
    }
    // Both cases say what to do with the interjection, because the schema requires the field even
    // when interruptions are off.
    blocks.append(textBlock(QStringLiteral("LIVE: the student is still presenting (elapsed ")
        + clock(elapsed) + QStringLiteral("). Do not mark yet.\nYour notes so far:\n")
        + (previousNotes.isEmpty() ? QStringLiteral("(none)") : previousNotes)
        + QStringLiteral("\n\nNew speech since your last notes:\n") + newTranscript
        + QStringLiteral("\n\nUpdate your notepad. ")
        + (allowInterjection
                ? QStringLiteral("You MAY interject with one short clarifying question only if "
                                 "something essential is incomprehensible or a key term is used "
                                 "without definition; real examiners rarely interrupt, so usually "
                                 "leave interjection empty.")
                : QStringLiteral("Interruptions are disabled: interjection must be an empty "
                                 "string."))));
    return body(QJsonArray { userMessage(blocks) }, notesSchema(), m_efforts.live, 8000);
}

// Builds the marking request: the whole conversation, followed by one user message with the
// measurements, the question log and the marking rules.
QJsonObject Examiner::gradeBody(const QJsonArray &conversation, const VivaSession &session) const
{
    requireGradedCriteria();
    const DeliveryStats d = deliveryOf(session);
    QString log;
    // Repeats the questions and answers in one numbered list, which gives question_index in the
    // reply something exact to point to. A turn without an answer is logged as "(no answer)", and
    // one without a recorded length as 0 s.
    for (const QATurn &turn : session.turns)
        log += u'Q' + QString::number(turn.index + 1) + QStringLiteral(" [") + turn.kind
            + QStringLiteral(" \u00b7 ") + turn.criterion + QStringLiteral("] at ")
            + clock(turn.askedAt) + QStringLiteral(": ") + turn.question + QStringLiteral("\nA (")
            + whole(turn.answerSeconds.value_or(0)) + QStringLiteral(" s): ")
            + (turn.answer.isEmpty() ? QStringLiteral("(no answer)") : turn.answer)
            + QStringLiteral("\n\n");
    QString fillers;
    // With counts for two words the text reads like "(um: 4, like: 2)". With no counts it stays
    // empty, so no bare brackets appear after the total.
    if (!d.fillerBreakdown.isEmpty()) {
        QStringList entries;
        for (auto it = d.fillerBreakdown.begin(); it != d.fillerBreakdown.end(); ++it)
            entries.append(it.key() + QStringLiteral(": ") + QString::number(it.value()));
        fillers = u'(' + entries.join(QStringLiteral(", ")) + u')';
    }
    // Named in the text as well as in the schema; both come from criterionIDs(), so they agree.
    const QStringList ids = criterionIDs();
    const QString text
        = QStringLiteral(
              "THE VIVA HAS ENDED. Now mark it.\n\nDelivery measurements (computed by the "
              "app, reliable):\n- Presentation: ")
        + clock(d.presentationSeconds) + QStringLiteral(" against a ")
        + whole(d.targetPresentationMinutes) + QStringLiteral("-minute target; ")
        + QString::number(d.presentationWords) + QStringLiteral(" words; ")
        + whole(d.wordsPerMinute) + QStringLiteral(" wpm; filler words ")
        + QString::number(d.fillerCount) + u' ' + fillers + QStringLiteral("; long pauses ")
        + QString::number(d.longPauses) + QStringLiteral("; screens shown ")
        + QString::number(d.slidesShown) + QStringLiteral(".\n- Q&A: ") + QString::number(d.qaTurns)
        + QStringLiteral(" questions; average answer ") + whole(d.avgAnswerWords)
        + QStringLiteral(" words / ") + whole(d.avgAnswerSeconds)
        + QStringLiteral(" s.\n\nFull Q&A log (questions indexed from 1):\n") + log
        + QStringLiteral("\n\nMarking rules:\n- Produce exactly one entry for each of the ")
        + QString::number(ids.size()) + QStringLiteral(" weighted criteria: ")
        + ids.join(QStringLiteral(", ")) + u'.' + QString::fromUtf8(ExaminerPrompts::markingRules)
        + gateRule() + QString::fromUtf8(ExaminerPrompts::markingClosingRules);
    // Appended to a copy, so the caller's conversation stays as it was and marking can be run
    // again on it.
    QJsonArray messages = conversation;
    messages.append(userMessage(QJsonArray { textBlock(text) }));
    // The largest limit of the requests here, as a scorecard holds evidence, gaps and advice for
    // each criterion and a review of the questions.
    return body(messages, scorecardSchema(), m_efforts.grading, 64000);
}

// Does not use body(): comparing needs neither the materials nor the conversation, just two
// summaries and a system prompt of its own. The effort is fixed here and does not follow
// m_efforts.
QJsonObject Examiner::compareBody(const VivaSession &previous, const VivaSession &current) const
{
    // Criterion names for both sessions are looked up in this examiner's rubric.
    const QString text = QStringLiteral("PREVIOUS SESSION\n") + sessionSummary(previous, m_rubric)
        + QStringLiteral("\n\nCURRENT SESSION\n") + sessionSummary(current, m_rubric)
        + QStringLiteral("\n\nDid the student act on the previous top actions? What should they "
                         "focus on next?");
    return {
        { QStringLiteral("max_tokens"), 16000 },
        { QStringLiteral("system"), QString::fromUtf8(ExaminerPrompts::comparisonSystem) },
        { QStringLiteral("thinking"),
            QJsonObject { { QStringLiteral("type"), QStringLiteral("adaptive") } } },
        { QStringLiteral("output_config"),
            QJsonObject { { QStringLiteral("effort"), QStringLiteral("medium") },
                { QStringLiteral("format"),
                    QJsonObject { { QStringLiteral("type"), QStringLiteral("json_schema") },
                        { QStringLiteral("schema"), comparisonSchema() } } } } },
        { QStringLiteral("messages"), QJsonArray { userMessage(text) } },
    };
}

// As with the other coroutines here, the arguments are values, so they outlast the wait for the
// network. The examiner itself is reached through this pointer and has to stay alive until the
// task is done.
QCoro::Task<Examiner::Turn> Examiner::nextTurn(QJsonArray conversation) const
{
    const QJsonObject request = nextTurnBody(conversation);
    ClaudeClient::Response response = co_await m_client.send(request, true);
    // The reply must be decoded before the next line moves the response away.
    TurnReply reply = ClaudeClient::decode<TurnReply>(response);
    // The raw response is returned beside the parsed reply, so that a caller can put its content
    // blocks back into the conversation unchanged.
    co_return Turn { std::move(response), std::move(reply) };
}

QCoro::Task<Examiner::NotesReply> Examiner::liveNotes(QString previousNotes, QString newTranscript,
    double elapsed, std::optional<QString> latestSlide, bool allowInterjection) const
{
    const QJsonObject request
        = liveNotesBody(previousNotes, newTranscript, elapsed, latestSlide, allowInterjection);
    // Nothing but the parsed notes is returned, since a live-notes exchange is not part of the
    // viva's conversation.
    const ClaudeClient::Response response = co_await m_client.send(request, true);
    co_return ClaudeClient::decode<NotesReply>(response);
}

QCoro::Task<Scorecard> Examiner::grade(QJsonArray conversation, VivaSession session) const
{
    const QJsonObject request = gradeBody(conversation, session);
    const ClaudeClient::Response response = co_await m_client.send(request, true);
    Scorecard card = ClaudeClient::decode<Scorecard>(response);
    // Computed from the rubric and the criterion marks in the reply, so the total does not depend
    // on the model's arithmetic.
    card.weightedMark = m_rubric.weightedMark(card.criteria);
    co_return card;
}

QCoro::Task<ProgressComparison> Examiner::compare(VivaSession previous, VivaSession current) const
{
    const QJsonObject request = compareBody(previous, current);
    const ClaudeClient::Response response = co_await m_client.send(request, true);
    ProgressComparison comparison = ClaudeClient::decode<ProgressComparison>(response);
    // The model is shown the sessions' titles and dates but not their ids, so the link to the
    // earlier session is set here.
    comparison.comparedWithSessionID = previous.id;
    co_return comparison;
}
