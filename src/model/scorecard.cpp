/*
 * Converts the scorecard types to and from JSON and hashes them. Each fromJson() asks for its keys
 * by name, and Scorecard::fromJson() also decodes lists of the smaller types, so a bad key deep
 * inside fails the whole card. Each write() puts its keys in ascending order. A field added to a
 * struct has to be added to its fromJson(), write() and qHash() by hand, while the defaulted
 * equality picks it up by itself.
 */
#include "scorecard.h"

#include "hashing.h"

CriterionScore CriterionScore::fromJson(const Json::Object &json)
{
    // The braces fill members by position, so the reads must follow the declaration order in the
    // header. id and band are both QString: swapping them would compile and silently exchange the
    // values.
    return { json.required<QString>(u"id"), json.required<QString>(u"band"),
        json.required<qint64>(u"mark"), json.required<QStringList>(u"evidence"),
        json.required<QStringList>(u"gaps"), json.required<QStringList>(u"improve") };
}

void CriterionScore::write(Json::Writer &out) const
{
    // Keys go in ascending order, not in member order, so "band" comes before "id". A new key
    // belongs in its sorted place.
    out.put("band", band)
        .put("evidence", evidence)
        .put("gaps", gaps)
        .put("id", id)
        .put("improve", improve)
        .put("mark", mark);
}

QJsonObject CriterionScore::toJson() const
{
    return Json::Writer::object(*this);
}

LensScore LensScore::fromJson(const Json::Object &json)
{
    return { json.required<QString>(u"id"), json.required<qint64>(u"score"),
        json.required<QString>(u"comment") };
}

void LensScore::write(Json::Writer &out) const
{
    out.put("comment", comment).put("id", id).put("score", score);
}

QJsonObject LensScore::toJson() const
{
    return Json::Writer::object(*this);
}

LOScore LOScore::fromJson(const Json::Object &json)
{
    // Three strings in a row give the compiler nothing to check, so only the order here ties each
    // key to its member.
    return { json.required<QString>(u"id"), json.required<QString>(u"band"),
        json.required<QString>(u"comment") };
}

void LOScore::write(Json::Writer &out) const
{
    out.put("band", band).put("comment", comment).put("id", id);
}

QJsonObject LOScore::toJson() const
{
    return Json::Writer::object(*this);
}

EthicsGate EthicsGate::fromJson(const Json::Object &json)
{
    // status is read first although write() puts note first: reading follows the members, writing
    // follows the sorted keys.
    return { json.required<QString>(u"status"), json.required<QString>(u"note") };
}

void EthicsGate::write(Json::Writer &out) const
{
    out.put("note", note).put("status", status);
}

QJsonObject EthicsGate::toJson() const
{
    return Json::Writer::object(*this);
}

Contradiction Contradiction::fromJson(const Json::Object &json)
{
    return { json.required<QString>(u"claim"), json.required<QString>(u"conflict") };
}

void Contradiction::write(Json::Writer &out) const
{
    out.put("claim", claim).put("conflict", conflict);
}

QJsonObject Contradiction::toJson() const
{
    return Json::Writer::object(*this);
}

QuestionReview QuestionReview::fromJson(const Json::Object &json)
{
    // Both leading values are qint64, so question_index and answer_quality could change places
    // without a compile error.
    return { json.required<qint64>(u"question_index"), json.required<qint64>(u"answer_quality"),
        json.required<QString>(u"verdict"),
        json.required<QString>(u"stronger_answer_would_include") };
}

void QuestionReview::write(Json::Writer &out) const
{
    out.put("answer_quality", answer_quality)
        .put("question_index", question_index)
        .put("stronger_answer_would_include", stronger_answer_would_include)
        .put("verdict", verdict);
}

QJsonObject QuestionReview::toJson() const
{
    return Json::Writer::object(*this);
}

Scorecard Scorecard::fromJson(const Json::Object &json)
{
    // Filled by member name, so the order of these lines does not decide which field gets a value.
    // It does decide which bad key is met first.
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
    // An examiner's reply without this key reads as 0.0, while a stored card with 62.5 keeps 62.5.
    card.weightedMark = json.optional<double>(u"weightedMark").value_or(0.0);
    return card;
}

void Scorecard::write(Json::Writer &out) const
{
    out.put("confidence_note", confidence_note)
        .put("contradictions", contradictions)
        .put("criteria", criteria)
        .put("ethics_gate", ethics_gate)
        .put("learning_outcomes", learning_outcomes)
        .put("lenses", lenses)
        .put("overall_comment", overall_comment)
        .put("question_review", question_review)
        .put("strengths", strengths)
        .put("top_actions", top_actions)
        .put("unsupported_claims", unsupported_claims)
        .put("weaknesses", weaknesses)
        .put("weightedMark", weightedMark);
}

QJsonObject Scorecard::toJson() const
{
    return Json::Writer::object(*this);
}

ProgressComparison ProgressComparison::fromJson(const Json::Object &json)
{
    // Four lists in a row share one type, so their order must match improved, regressed,
    // persistent_issues, focus_next_session in the struct. The last value may be absent, unlike
    // the rest.
    return { json.required<QString>(u"trend_summary"), json.required<QStringList>(u"improved"),
        json.required<QStringList>(u"regressed"), json.required<QStringList>(u"persistent_issues"),
        json.required<QStringList>(u"focus_next_session"),
        json.optional<QUuid>(u"comparedWithSessionID") };
}

void ProgressComparison::write(Json::Writer &out) const
{
    out.put("comparedWithSessionID", comparedWithSessionID)
        .put("focus_next_session", focus_next_session)
        .put("improved", improved)
        .put("persistent_issues", persistent_issues)
        .put("regressed", regressed)
        .put("trend_summary", trend_summary);
}

QJsonObject ProgressComparison::toJson() const
{
    return Json::Writer::object(*this);
}

size_t qHash(const CriterionScore &v, size_t seed)
{
    // Covers the same members as operator==, since equal values must give equal hashes. Leaving
    // one out would keep that rule but cause more collisions.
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
    // weightedMark takes part, so a card can hash differently once its mark is filled in. Set the
    // mark before using the card as a key in a hash.
    return Hashing::fields(seed, v.overall_comment, v.criteria, v.lenses, v.learning_outcomes,
        v.ethics_gate, v.strengths, v.weaknesses, v.unsupported_claims, v.contradictions,
        v.question_review, v.top_actions, v.confidence_note, v.weightedMark);
}

size_t qHash(const ProgressComparison &v, size_t seed)
{
    // comparedWithSessionID counts too, so the same text compared with another session is a
    // different value.
    return Hashing::fields(seed, v.trend_summary, v.improved, v.regressed, v.persistent_issues,
        v.focus_next_session, v.comparedWithSessionID);
}
