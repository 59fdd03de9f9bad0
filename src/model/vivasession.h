/*
 * Declares the record of one practice viva and the parts it is built from, as plain value types
 * that can be copied, compared, hashed and turned into JSON. VivaSession is the root: it owns the
 * transcript, slides, turns and notes as lists and keeps the results as optionals. Times inside a
 * session are doubles, while createdAt is the one calendar time.
 */
#pragma once

#include "json.h"
#include "rubric.h"
#include "scorecard.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <QUuid>

#include <optional>

// The numeric values index the name table behind toString and vivaPhaseFromString, so a phase
// added or moved here needs the same change there. JSON holds the name, not the number.
enum class VivaPhase { setup, presenting, questioning, grading, finished, failed };

QString toString(VivaPhase phase);
std::optional<VivaPhase> vivaPhaseFromString(const QString &text);

namespace Json {
// Lets a VivaPhase be used as a JSON field type like a string or number. write and encode are two
// ways out and must yield the same name, which both take from one table.
template <> struct Codec<VivaPhase>
{
    static VivaPhase read(const Value &value, const QString &path);
    static QJsonValue write(VivaPhase phase) { return toString(phase); }
    static void encode(Encoder &out, VivaPhase phase);
};
} // namespace Json

// Stays an aggregate without constructors, because fromJson fills it by position; reordering the
// members means reordering fromJson as well.
struct TranscriptSegment
{
    // Evaluated for each new object, so two default-made segments have different ids and compare
    // unequal. Copies keep the id.
    QUuid id = QUuid::createUuid();
    double start = 0;
    double end = 0;
    QString text;
    QString phase; // "presentation" or "qa"
    std::optional<qint64> turn;

    bool operator==(const TranscriptSegment &) const = default;
    static TranscriptSegment fromJson(const Json::Object &json);
    QJsonObject toJson() const;
    void write(Json::Writer &out) const;
};

struct SlideCapture
{
    QUuid id = QUuid::createUuid();
    double time = 0;
    QString file; // "slides/NNN.jpg", relative to the session folder
    QString phase;

    // Compares every member, with doubles compared exactly, so captures that differ only in id are
    // not equal.
    bool operator==(const SlideCapture &) const = default;
    static SlideCapture fromJson(const Json::Object &json);
    QJsonObject toJson() const;
    void write(Json::Writer &out) const;
};

struct QATurn
{
    QUuid id = QUuid::createUuid();
    qint64 index = 0;
    double askedAt = 0;
    QString reaction;
    QString question;
    QString kind;
    QString criterion;
    QString answer;
    std::optional<double> answeredAt;
    std::optional<double> answerSeconds;

    bool operator==(const QATurn &) const = default;
    static QATurn fromJson(const Json::Object &json);
    QJsonObject toJson() const;
    void write(Json::Writer &out) const;
};

struct ExaminerNote
{
    QUuid id = QUuid::createUuid();
    double time = 0;
    QString text;

    bool operator==(const ExaminerNote &) const = default;
    static ExaminerNote fromJson(const Json::Object &json);
    QJsonObject toJson() const;
    void write(Json::Writer &out) const;
};

struct DeliveryStats
{
    double presentationSeconds = 0;
    qint64 presentationWords = 0;
    double wordsPerMinute = 0;
    qint64 fillerCount = 0;
    QMap<QString, qint64> fillerBreakdown;
    qint64 longPauses = 0;
    qint64 slidesShown = 0;
    qint64 qaTurns = 0;
    double avgAnswerWords = 0;
    double avgAnswerSeconds = 0;
    // A copy separate from VivaSession's member of the same name, stored under its own key;
    // nothing in these types keeps the two equal.
    double targetPresentationMinutes = 0;

    bool operator==(const DeliveryStats &) const = default;
    static DeliveryStats fromJson(const Json::Object &json);
    QJsonObject toJson() const;
    void write(Json::Writer &out) const;
};

struct VivaSession
{
    QUuid id = QUuid::createUuid();
    QString title;
    // Taken in UTC at the moment of construction; fromJson overwrites it with the stored time.
    QDateTime createdAt = QDateTime::currentDateTimeUtc();
    VivaPhase phase = VivaPhase::setup;
    QString model;
    double targetPresentationMinutes = 0;
    qint64 maxQuestions = 0;
    std::optional<double> presentationEndedAt;
    std::optional<double> endedAt;
    std::optional<QString> cameraFile;
    double cameraOffset = 0;
    std::optional<QString> screenFile;
    double screenOffset = 0;
    QList<TranscriptSegment> transcript;
    QList<SlideCapture> slides;
    QList<QATurn> turns;
    QList<ExaminerNote> notes;
    // This and the optionals below it start out empty, so code that uses one must test it first.
    std::optional<DeliveryStats> delivery;
    std::optional<Rubric> rubric;
    std::optional<Scorecard> scorecard;
    std::optional<ProgressComparison> comparison;
    std::optional<QString> errorMessage;

    bool operator==(const VivaSession &) const = default;
    static VivaSession fromJson(const Json::Object &json);
    QJsonObject toJson() const;
    void write(Json::Writer &out) const;
};

// The default seed belongs in these declarations only, as C++ forbids repeating it in the
// definitions. Being in the namespace of their types, the overloads are found by
// argument-dependent lookup, which QHash and QSet rely on.
size_t qHash(VivaPhase phase, size_t seed = 0);
size_t qHash(const TranscriptSegment &value, size_t seed = 0);
size_t qHash(const SlideCapture &value, size_t seed = 0);
size_t qHash(const QATurn &value, size_t seed = 0);
size_t qHash(const ExaminerNote &value, size_t seed = 0);
size_t qHash(const DeliveryStats &value, size_t seed = 0);
size_t qHash(const VivaSession &value, size_t seed = 0);

// The file of a screenshot inside a session folder: only the "slides/NNN.jpg" form names one,
// and only a regular file (not a link) counts, so a crafted session file cannot point anywhere
// else. None otherwise.
std::optional<QString> slideFilePath(const QString &folder, const QString &relative);

// Session seconds as "%02d:%02d" of the rounded, non-negative whole seconds.
QString formatClock(double seconds);
// The band name of a mark on the 0-100 scale.
QString bandFor(double mark);
