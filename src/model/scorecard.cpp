#include "scorecard.h"

#include "hashing.h"

CriterionScore CriterionScore::fromJson(const Json::Object &json)
{
    return { json.required<QString>(u"id"), json.required<QString>(u"band"),
        json.required<qint64>(u"mark"), json.required<QStringList>(u"evidence"),
        json.required<QStringList>(u"gaps"), json.required<QStringList>(u"improve") };
}

QJsonObject CriterionScore::toJson() const
{
    return Json::Writer()
        .put("id", id)
        .put("band", band)
        .put("mark", mark)
        .put("evidence", evidence)
        .put("gaps", gaps)
        .put("improve", improve)
        .object();
}

LensScore LensScore::fromJson(const Json::Object &json)
{
    return { json.required<QString>(u"id"), json.required<qint64>(u"score"),
        json.required<QString>(u"comment") };
}

QJsonObject LensScore::toJson() const
{
    return Json::Writer().put("id", id).put("score", score).put("comment", comment).object();
}

LOScore LOScore::fromJson(const Json::Object &json)
{
    return { json.required<QString>(u"id"), json.required<QString>(u"band"),
        json.required<QString>(u"comment") };
}

QJsonObject LOScore::toJson() const
{
    return Json::Writer().put("id", id).put("band", band).put("comment", comment).object();
}

EthicsGate EthicsGate::fromJson(const Json::Object &json)
{
    return { json.required<QString>(u"status"), json.required<QString>(u"note") };
}

QJsonObject EthicsGate::toJson() const
{
    return Json::Writer().put("status", status).put("note", note).object();
}

Contradiction Contradiction::fromJson(const Json::Object &json)
{
    return { json.required<QString>(u"claim"), json.required<QString>(u"conflict") };
}

QJsonObject Contradiction::toJson() const
{
    return Json::Writer().put("claim", claim).put("conflict", conflict).object();
}

QuestionReview QuestionReview::fromJson(const Json::Object &json)
{
    return { json.required<qint64>(u"question_index"), json.required<qint64>(u"answer_quality"),
        json.required<QString>(u"verdict"),
        json.required<QString>(u"stronger_answer_would_include") };
}

QJsonObject QuestionReview::toJson() const
{
    return Json::Writer()
        .put("question_index", question_index)
        .put("answer_quality", answer_quality)
        .put("verdict", verdict)
        .put("stronger_answer_would_include", stronger_answer_would_include)
        .object();
}

Scorecard Scorecard::fromJson(const Json::Object &json)
{
    Scorecard card;
    card.overall_comment = json.required<QString>(u"overall_comment");
    card.criteria = json.required<QList<CriterionScore>>(u"criteria");
    card.lenses = json.required<QList<LensScore>>(u"lenses");
    card.learning_outcomes = json.required<QList<LOScore>>(u"learning_outcomes");
    card.ethics_gate = json.required<EthicsGate>(u"ethics_gate");
    card.strengths = json.required<QStringList>(u"strengths");
    card.weaknesses = json.required<QStringList>(u"weaknesses");
    card.unsupported_claims = json.required<QStringList>(u"unsupported_claims");
    card.contradictions = json.required<QList<Contradiction>>(u"contradictions");
    card.question_review = json.required<QList<QuestionReview>>(u"question_review");
    card.top_actions = json.required<QStringList>(u"top_actions");
    card.confidence_note = json.required<QString>(u"confidence_note");
    card.weightedMark = json.optional<double>(u"weightedMark").value_or(0.0);
    return card;
}

QJsonObject Scorecard::toJson() const
{
    return Json::Writer()
        .put("overall_comment", overall_comment)
        .put("criteria", criteria)
        .put("lenses", lenses)
        .put("learning_outcomes", learning_outcomes)
        .put("ethics_gate", ethics_gate)
        .put("strengths", strengths)
        .put("weaknesses", weaknesses)
        .put("unsupported_claims", unsupported_claims)
        .put("contradictions", contradictions)
        .put("question_review", question_review)
        .put("top_actions", top_actions)
        .put("confidence_note", confidence_note)
        .put("weightedMark", weightedMark)
        .object();
}

ProgressComparison ProgressComparison::fromJson(const Json::Object &json)
{
    return { json.required<QString>(u"trend_summary"), json.required<QStringList>(u"improved"),
        json.required<QStringList>(u"regressed"), json.required<QStringList>(u"persistent_issues"),
        json.required<QStringList>(u"focus_next_session"),
        json.optional<QUuid>(u"comparedWithSessionID") };
}

QJsonObject ProgressComparison::toJson() const
{
    return Json::Writer()
        .put("trend_summary", trend_summary)
        .put("improved", improved)
        .put("regressed", regressed)
        .put("persistent_issues", persistent_issues)
        .put("focus_next_session", focus_next_session)
        .put("comparedWithSessionID", comparedWithSessionID)
        .object();
}

size_t qHash(const CriterionScore &v, size_t seed)
{
    return Hashing::fields(seed, v.id, v.band, v.mark, v.evidence, v.gaps, v.improve);
}

size_t qHash(const LensScore &v, size_t seed)
{
    return Hashing::fields(seed, v.id, v.score, v.comment);
}

size_t qHash(const LOScore &v, size_t seed)
{
    return Hashing::fields(seed, v.id, v.band, v.comment);
}

size_t qHash(const EthicsGate &v, size_t seed)
{
    return Hashing::fields(seed, v.status, v.note);
}

size_t qHash(const Contradiction &v, size_t seed)
{
    return Hashing::fields(seed, v.claim, v.conflict);
}

size_t qHash(const QuestionReview &v, size_t seed)
{
    return Hashing::fields(
        seed, v.question_index, v.answer_quality, v.verdict, v.stronger_answer_would_include);
}

size_t qHash(const Scorecard &v, size_t seed)
{
    return Hashing::fields(seed, v.overall_comment, v.criteria, v.lenses, v.learning_outcomes,
        v.ethics_gate, v.strengths, v.weaknesses, v.unsupported_claims, v.contradictions,
        v.question_review, v.top_actions, v.confidence_note, v.weightedMark);
}

size_t qHash(const ProgressComparison &v, size_t seed)
{
    return Hashing::fields(seed, v.trend_summary, v.improved, v.regressed, v.persistent_issues,
        v.focus_next_session, v.comparedWithSessionID);
}
