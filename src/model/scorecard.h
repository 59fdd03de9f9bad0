/*
 * Defines plain value structs that carry an examiner's result between JSON and memory. Scorecard
 * is the root and nests the smaller types; ProgressComparison stands beside it and may hold the id
 * of a session. Each struct offers the same set: memberwise equality, fromJson() and toJson(), a
 * write() to a Json::Writer, and a qHash overload that takes a seed.
 */
#pragma once

// The examiner's written judgements of a viva. JSON keys are the examiner's snake_case keys,
// except the two fields the application adds itself (weightedMark, comparedWithSessionID).

#include "json.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

// The member order is part of how reading works: fromJson() fills this struct by position, so
// moving a member here means moving its read there.
struct CriterionScore
{
    QString id;
    QString band;
    qint64 mark = 0;
    QStringList evidence;
    QStringList gaps;
    QStringList improve;

    bool operator==(const CriterionScore &) const = default;
    static CriterionScore fromJson(const Json::Object &json);
    QJsonObject toJson() const;
    void write(Json::Writer &out) const;
};

struct LensScore
{
    QString id;
    // The 0 only serves a default-built value; reading JSON needs the key to be present.
    qint64 score = 0;
    QString comment;

    bool operator==(const LensScore &) const = default;
    static LensScore fromJson(const Json::Object &json);
    QJsonObject toJson() const;
    void write(Json::Writer &out) const;
};

struct LOScore
{
    QString id;
    QString band;
    QString comment;

    bool operator==(const LOScore &) const = default;
    static LOScore fromJson(const Json::Object &json);
    QJsonObject toJson() const;
    void write(Json::Writer &out) const;
};

struct EthicsGate
{
    // Plain text, with no fixed set of values checked on reading.
    QString status;
    QString note;

    bool operator==(const EthicsGate &) const = default;
    static EthicsGate fromJson(const Json::Object &json);
    QJsonObject toJson() const;
    void write(Json::Writer &out) const;
};

struct Contradiction
{
    QString claim;
    QString conflict;

    bool operator==(const Contradiction &) const = default;
    static Contradiction fromJson(const Json::Object &json);
    QJsonObject toJson() const;
    void write(Json::Writer &out) const;
};

struct QuestionReview
{
    // The member names match the JSON keys letter for letter, hence the snake_case.
    qint64 question_index = 0;
    qint64 answer_quality = 0;
    QString verdict;
    QString stronger_answer_would_include;

    bool operator==(const QuestionReview &) const = default;
    static QuestionReview fromJson(const Json::Object &json);
    QJsonObject toJson() const;
    void write(Json::Writer &out) const;
};

struct Scorecard
{
    QString overall_comment;
    // Lists compare element by element, so the same scores in another order make an unequal card.
    QList<CriterionScore> criteria;
    QList<LensScore> lenses;
    QList<LOScore> learning_outcomes;
    EthicsGate ethics_gate;
    QStringList strengths;
    QStringList weaknesses;
    QStringList unsupported_claims;
    QList<Contradiction> contradictions;
    QList<QuestionReview> question_review;
    QStringList top_actions;
    QString confidence_note;
    // Not part of the examiner's reply: 0 when missing on reading, always written.
    double weightedMark = 0;

    bool operator==(const Scorecard &) const = default;
    static Scorecard fromJson(const Json::Object &json);
    QJsonObject toJson() const;
    void write(Json::Writer &out) const;
};

struct ProgressComparison
{
    QString trend_summary;
    QStringList improved;
    QStringList regressed;
    QStringList persistent_issues;
    QStringList focus_next_session;
    // Empty when the JSON has no such key; the other members are required.
    std::optional<QUuid> comparedWithSessionID;

    bool operator==(const ProgressComparison &) const = default;
    static ProgressComparison fromJson(const Json::Object &json);
    QJsonObject toJson() const;
    void write(Json::Writer &out) const;
};

// Each overload hashes the members that operator== compares, so these types can be keys in QHash
// or QSet.
size_t qHash(const CriterionScore &value, size_t seed = 0);
size_t qHash(const LensScore &value, size_t seed = 0);
size_t qHash(const LOScore &value, size_t seed = 0);
size_t qHash(const EthicsGate &value, size_t seed = 0);
size_t qHash(const Contradiction &value, size_t seed = 0);
size_t qHash(const QuestionReview &value, size_t seed = 0);
size_t qHash(const Scorecard &value, size_t seed = 0);
size_t qHash(const ProgressComparison &value, size_t seed = 0);
