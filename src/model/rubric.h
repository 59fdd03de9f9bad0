/*
 * Holds a marking rubric as plain values: criteria that are weighted or act as gates, the marks
 * that go with bands, and thresholds. The types read themselves from JSON and write themselves
 * back, so a rubric can pass between a file and memory. Equality is memberwise, and qHash
 * overloads let the values be hashed.
 */
#pragma once

#include "json.h"
#include "scorecard.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

struct RubricCriterion
{
    QString id;
    QString name;
    // A fraction of the overall mark; 0 or below makes the criterion a pass/fail gate.
    double weight = 0;
    QString descriptor;
    // Keyed by band name. QMap iterates in key order, so the order from lowest to highest must
    // come from bandOrder, not from this map.
    QMap<QString, QString> bands;

    bool operator==(const RubricCriterion &) const = default;
    static RubricCriterion fromJson(const Json::Object &json);
    QJsonObject toJson() const;
    void write(Json::Writer &out) const;
};

struct Rubric
{
    struct Threshold
    {
        QString range;
        QString meaning;

        bool operator==(const Threshold &) const = default;
        static Threshold fromJson(const Json::Object &json);
        QJsonObject toJson() const;
        void write(Json::Writer &out) const;
    };

    struct Validation
    {
        QStringList errors;
        QStringList warnings;
        bool operator==(const Validation &) const = default;
    };

    QString module;
    QMap<QString, QString> bandMarks;
    // Order counts in equality: two rubrics with the same criteria in another order are unequal.
    QList<RubricCriterion> criteria;
    QList<Threshold> thresholds;

    bool operator==(const Rubric &) const = default;
    static Rubric fromJson(const Json::Object &json);
    QJsonObject toJson() const;
    void write(Json::Writer &out) const;

    // The seven band names, lowest first.
    static const QStringList bandOrder;

    // Read once from :/Module/rubric.json; a missing or broken resource is fatal.
    static const Rubric &builtin();

    QList<RubricCriterion> graded() const;
    QList<RubricCriterion> gates() const;
    double weightedMark(const QList<CriterionScore> &scores) const;
    QString name(const QString &id) const;
    QString promptText() const;
    Validation validation() const;
};

size_t qHash(const RubricCriterion &value, size_t seed = 0);
size_t qHash(const Rubric::Threshold &value, size_t seed = 0);
size_t qHash(const Rubric &value, size_t seed = 0);
