/*
 * Turns viva sessions and their parts into JSON and back, hashes them, and holds small helpers for
 * slide paths, clock text and mark bands. Each record type has a fromJson that reads its keys, a
 * write that puts the same keys, and a toJson that passes the object to Json::Writer::object.
 * VivaSession nests the other records, so reading or writing one session reaches down through its
 * lists. A new field has to be added to the struct, fromJson, write and qHash together, or it is
 * lost on a round trip or left out of the hash.
 */
#include "vivasession.h"

#include "hashing.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <cmath>
#include <cstdio>
#include <limits>

namespace {
// Indexed by the numeric value of VivaPhase, so the names must stay in the order of the enum:
// questioning is 2 and gives "questioning". These strings are what session files store, so
// renaming one makes files that hold the old name unreadable.
const char *const phaseNames[]
    = { "setup", "presenting", "questioning", "grading", "finished", "failed" };
}

// Indexes the table without a range check, so the phase must be one of the declared enumerators.
QString toString(VivaPhase phase)
{
    return QString::fromLatin1(phaseNames[int(phase)]);
}

// The inverse of toString: the position of the matching name becomes the enum value, so "grading"
// at index 3 gives VivaPhase::grading. The match is exact and case-sensitive; "Grading" or an
// empty text gives none.
std::optional<VivaPhase> vivaPhaseFromString(const QString &text)
{
    for (int i = 0; i < int(std::size(phaseNames)); ++i) {
        if (text == QLatin1StringView(phaseNames[i]))
            return VivaPhase(i);
    }
    return std::nullopt;
}

// Reads the value as a string first, so a value of another type is dealt with by the QString codec
// before the name is looked up.
VivaPhase Json::Codec<VivaPhase>::read(const Value &value, const QString &path)
{
    const QString text = Codec<QString>::read(value, path);
    const std::optional<VivaPhase> phase = vivaPhaseFromString(text);
    // fail must not return here, because the line after it dereferences the optional, which is
    // undefined when it is empty.
    if (!phase)
        fail(path, QStringLiteral("unknown phase \"%1\"").arg(text));
    return *phase;
}

// Hands the table entry straight to the encoder, without the QString that the codec's write()
// builds. The phase names therefore have to stay plain ASCII.
void Json::Codec<VivaPhase>::encode(Encoder &out, VivaPhase phase)
{
    out.ascii(QLatin1StringView(phaseNames[int(phase)]));
}

// The braces fill the members by position, so the values must follow the declaration order in the
// struct. Swapping two neighbours of one type, such as start and end or text and phase, would
// still compile and silently exchange them.
TranscriptSegment TranscriptSegment::fromJson(const Json::Object &json)
{
    return { json.required<QUuid>(u"id"), json.required<double>(u"start"),
        json.required<double>(u"end"), json.required<QString>(u"text"),
        json.required<QString>(u"phase"), json.optional<qint64>(u"turn") };
}

// Keys are put in ascending order, unlike the declaration order that fromJson follows. The other
// write methods keep the same order, so a new key belongs at its sorted place.
void TranscriptSegment::write(Json::Writer &out) const
{
    out.put("end", end)
        .put("id", id)
        .put("phase", phase)
        .put("start", start)
        .put("text", text)
        .put("turn", turn);
}

QJsonObject TranscriptSegment::toJson() const
{
    return Json::Writer::object(*this);
}

SlideCapture SlideCapture::fromJson(const Json::Object &json)
{
    return { json.required<QUuid>(u"id"), json.required<double>(u"time"),
        json.required<QString>(u"file"), json.required<QString>(u"phase") };
}

void SlideCapture::write(Json::Writer &out) const
{
    out.put("file", file).put("id", id).put("phase", phase).put("time", time);
}

QJsonObject SlideCapture::toJson() const
{
    return Json::Writer::object(*this);
}

// Five strings in a row, from reaction to answer, are matched to members by position alone, so the
// compiler notices no mix-up among them. The two answer times may be missing.
QATurn QATurn::fromJson(const Json::Object &json)
{
    return { json.required<QUuid>(u"id"), json.required<qint64>(u"index"),
        json.required<double>(u"askedAt"), json.required<QString>(u"reaction"),
        json.required<QString>(u"question"), json.required<QString>(u"kind"),
        json.required<QString>(u"criterion"), json.required<QString>(u"answer"),
        json.optional<double>(u"answeredAt"), json.optional<double>(u"answerSeconds") };
}

// The order goes by character code, in which capitals precede small letters: "answerSeconds" comes
// before "answeredAt".
void QATurn::write(Json::Writer &out) const
{
    out.put("answer", answer)
        .put("answerSeconds", answerSeconds)
        .put("answeredAt", answeredAt)
        .put("askedAt", askedAt)
        .put("criterion", criterion)
        .put("id", id)
        .put("index", index)
        .put("kind", kind)
        .put("question", question)
        .put("reaction", reaction);
}

QJsonObject QATurn::toJson() const
{
    return Json::Writer::object(*this);
}

ExaminerNote ExaminerNote::fromJson(const Json::Object &json)
{
    return { json.required<QUuid>(u"id"), json.required<double>(u"time"),
        json.required<QString>(u"text") };
}

void ExaminerNote::write(Json::Writer &out) const
{
    out.put("id", id).put("text", text).put("time", time);
}

QJsonObject ExaminerNote::toJson() const
{
    return Json::Writer::object(*this);
}

DeliveryStats DeliveryStats::fromJson(const Json::Object &json)
{
    return { json.required<double>(u"presentationSeconds"),
        json.required<qint64>(u"presentationWords"), json.required<double>(u"wordsPerMinute"),
        json.required<qint64>(u"fillerCount"),
        json.required<QMap<QString, qint64>>(u"fillerBreakdown"),
        json.required<qint64>(u"longPauses"), json.required<qint64>(u"slidesShown"),
        json.required<qint64>(u"qaTurns"), json.required<double>(u"avgAnswerWords"),
        json.required<double>(u"avgAnswerSeconds"),
        json.required<double>(u"targetPresentationMinutes") };
}

void DeliveryStats::write(Json::Writer &out) const
{
    out.put("avgAnswerSeconds", avgAnswerSeconds)
        .put("avgAnswerWords", avgAnswerWords)
        .put("fillerBreakdown", fillerBreakdown)
        .put("fillerCount", fillerCount)
        .put("longPauses", longPauses)
        .put("presentationSeconds", presentationSeconds)
        .put("presentationWords", presentationWords)
        .put("qaTurns", qaTurns)
        .put("slidesShown", slidesShown)
        .put("targetPresentationMinutes", targetPresentationMinutes)
        .put("wordsPerMinute", wordsPerMinute);
}

QJsonObject DeliveryStats::toJson() const
{
    return Json::Writer::object(*this);
}

// Assigns by name instead of by position, so these lines do not depend on the member order. The id
// and creation time that a new VivaSession generates for itself are replaced by the stored ones.
// Keys read with optional match the std::optional members; the others are required, even when a
// list is empty or an offset is 0.
VivaSession VivaSession::fromJson(const Json::Object &json)
{
    VivaSession s;
    s.id = json.required<QUuid>(u"id");
    s.title = json.required<QString>(u"title");
    s.createdAt = json.required<QDateTime>(u"createdAt");
    s.phase = json.required<VivaPhase>(u"phase");
    s.model = json.required<QString>(u"model");
    s.targetPresentationMinutes = json.required<double>(u"targetPresentationMinutes");
    s.maxQuestions = json.required<qint64>(u"maxQuestions");
    s.presentationEndedAt = json.optional<double>(u"presentationEndedAt");
    s.endedAt = json.optional<double>(u"endedAt");
    s.cameraFile = json.optional<QString>(u"cameraFile");
    s.cameraOffset = json.required<double>(u"cameraOffset");
    s.screenFile = json.optional<QString>(u"screenFile");
    s.screenOffset = json.required<double>(u"screenOffset");
    s.transcript = json.required<QList<TranscriptSegment>>(u"transcript");
    s.slides = json.required<QList<SlideCapture>>(u"slides");
    s.turns = json.required<QList<QATurn>>(u"turns");
    s.notes = json.required<QList<ExaminerNote>>(u"notes");
    s.delivery = json.optional<DeliveryStats>(u"delivery");
    s.rubric = json.optional<Rubric>(u"rubric");
    s.scorecard = json.optional<Scorecard>(u"scorecard");
    s.comparison = json.optional<ProgressComparison>(u"comparison");
    s.errorMessage = json.optional<QString>(u"errorMessage");
    return s;
}

void VivaSession::write(Json::Writer &out) const
{
    out.put("cameraFile", cameraFile)
        .put("cameraOffset", cameraOffset)
        .put("comparison", comparison)
        .put("createdAt", createdAt)
        .put("delivery", delivery)
        .put("endedAt", endedAt)
        .put("errorMessage", errorMessage)
        .put("id", id)
        .put("maxQuestions", maxQuestions)
        .put("model", model)
        .put("notes", notes)
        .put("phase", phase)
        .put("presentationEndedAt", presentationEndedAt)
        .put("rubric", rubric)
        .put("scorecard", scorecard)
        .put("screenFile", screenFile)
        .put("screenOffset", screenOffset)
        .put("slides", slides)
        .put("targetPresentationMinutes", targetPresentationMinutes)
        .put("title", title)
        .put("transcript", transcript)
        .put("turns", turns);
}

QJsonObject VivaSession::toJson() const
{
    return Json::Writer::object(*this);
}

// The cast to int selects Qt's own overload; passing the phase itself would call this function
// again without end.
size_t qHash(VivaPhase phase, size_t seed)
{
    return ::qHash(int(phase), seed);
}

size_t qHash(const TranscriptSegment &v, size_t seed)
{
    return Hashing::fields(seed, v.id, v.start, v.end, v.text, v.phase, v.turn);
}

size_t qHash(const SlideCapture &v, size_t seed)
{
    return Hashing::fields(seed, v.id, v.time, v.file, v.phase);
}

size_t qHash(const QATurn &v, size_t seed)
{
    return Hashing::fields(seed, v.id, v.index, v.askedAt, v.reaction, v.question, v.kind,
        v.criterion, v.answer, v.answeredAt, v.answerSeconds);
}

size_t qHash(const ExaminerNote &v, size_t seed)
{
    return Hashing::fields(seed, v.id, v.time, v.text);
}

size_t qHash(const DeliveryStats &v, size_t seed)
{
    return Hashing::fields(seed, v.presentationSeconds, v.presentationWords, v.wordsPerMinute,
        v.fillerCount, v.fillerBreakdown, v.longPauses, v.slidesShown, v.qaTurns, v.avgAnswerWords,
        v.avgAnswerSeconds, v.targetPresentationMinutes);
}

// The result of the first call seeds the second, so all 22 members count towards the hash. They
// are the same members that the defaulted operator== compares.
size_t qHash(const VivaSession &v, size_t seed)
{
    seed = Hashing::fields(seed, v.id, v.title, v.createdAt, v.phase, v.model,
        v.targetPresentationMinutes, v.maxQuestions, v.presentationEndedAt, v.endedAt, v.cameraFile,
        v.cameraOffset);
    return Hashing::fields(seed, v.screenFile, v.screenOffset, v.transcript, v.slides, v.turns,
        v.notes, v.delivery, v.rubric, v.scorecard, v.comparison, v.errorMessage);
}

// The form is checked before the disk is touched. "slides/007.jpg" and "slides/1234.jpg" match,
// while "slides/07.jpg", "slides/../007.jpg" and an empty text do not.
std::optional<QString> slideFilePath(const QString &folder, const QString &relative)
{
    // Anchored to the whole text: "$" alone would also pass a name ending in a line break.
    static const QRegularExpression form(
        QRegularExpression::anchoredPattern(QStringLiteral("slides/[0-9]{3,}\\.jpg")));
    if (!form.match(relative).hasMatch())
        return std::nullopt;
    const QString path = QDir(folder).filePath(relative);
    const QFileInfo info(path);
    // QFileInfo::isFile follows links and is true for a link to a regular file, so the link test
    // has to be made separately. A missing file fails isFile.
    if (info.isSymLink() || !info.isFile())
        return std::nullopt;
    return path;
}

// Minutes are not carried into hours: 3725.5 rounds to 3726 and gives "62:06", and 6000 gives
// "100:00".
QString formatClock(double seconds)
{
    // round() takes halves away from zero; out-of-range input clamps rather than overflowing.
    const double rounded = std::round(seconds);
    qint64 whole = 0;
    // The test is false for negative numbers and for NaN, which leave whole at 0 and give "00:00".
    // The limit of 9.2e18 lies just below the largest qint64, about 9.22e18, so the cast is only
    // made for values that fit.
    if (rounded > 0)
        whole = rounded >= 9.2e18 ? std::numeric_limits<qint64>::max() : qint64(rounded);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%02lld:%02lld", static_cast<long long>(whole / 60),
        static_cast<long long>(whole % 60));
    return QString::fromLatin1(buffer);
}

// The tests run from the highest limit down and the first that holds decides, so their order
// matters. Limits are inclusive and the mark is not rounded: 70 is "Very good" but 69.96 is
// "Good". NaN fails each comparison and ends as "Fail".
QString bandFor(double mark)
{
    if (mark >= 80)
        return QStringLiteral("Exceptional");
    if (mark >= 70)
        return QStringLiteral("Very good");
    if (mark >= 60)
        return QStringLiteral("Good");
    if (mark >= 50)
        return QStringLiteral("Satisfactory");
    if (mark >= 40)
        return QStringLiteral("Pass");
    if (mark >= 30)
        return QStringLiteral("Marginal fail");
    return QStringLiteral("Fail");
}
