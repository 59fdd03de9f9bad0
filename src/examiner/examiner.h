#pragma once

#include "claudeclient.h"
#include "rubric.h"
#include "vivasession.h"

#include <QCoroTask>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>
#include <stdexcept>

// One viva's examiner: builds every prompt, schema and request body of the viva and turns the
// model's replies back into records. A plain value; it keeps no state between calls.
class Examiner
{
public:
    struct Efforts
    {
        QString live;
        QString question;
        QString grading;
    };

    struct TurnReply
    {
        QString reaction;
        QString question;
        QString kind;
        QString criterion;
        bool end_viva = false;
        QString private_note;

        bool operator==(const TurnReply &) const = default;
        static TurnReply fromJson(const Json::Object &json);
        QJsonObject toJson() const;
    };

    struct NotesReply
    {
        QString notes;
        QString interjection;

        bool operator==(const NotesReply &) const = default;
        static NotesReply fromJson(const Json::Object &json);
        QJsonObject toJson() const;
    };

    struct Turn
    {
        ClaudeClient::Response response;
        TurnReply reply;
    };

    // Raised before sending a request the service would reject.
    class Error : public std::runtime_error
    {
    public:
        using std::runtime_error::runtime_error;
    };

    Examiner(ClaudeClient client, Rubric rubric, QString materials, QString studentContext,
        QString panelStyle, Efforts efforts);

    const ClaudeClient &client() const { return m_client; }
    const Rubric &rubric() const { return m_rubric; }
    const QString &materials() const { return m_materials; }
    const QString &studentContext() const { return m_studentContext; }
    const QString &panelStyle() const { return m_panelStyle; }
    const Efforts &efforts() const { return m_efforts; }

    QJsonArray systemBlocks() const;
    QStringList criterionIDs() const;
    static const QStringList &lensIDs();
    QJsonObject turnSchema() const;
    static const QJsonObject &notesSchema();
    QJsonObject scorecardSchema() const;
    static const QJsonObject &comparisonSchema();
    QString gateRule() const;

    // Content blocks of the user message that opens the questioning.
    static QJsonArray presentationRecord(const VivaSession &session, const QString &folder);
    // Content blocks of the user message carrying one answer.
    static QJsonArray answerMessage(const QATurn &turn, const QList<SlideCapture> &newSlides,
        const QString &folder, qint64 remaining);

    QJsonObject nextTurnBody(const QJsonArray &conversation) const;
    QJsonObject liveNotesBody(const QString &previousNotes, const QString &newTranscript,
        double elapsed, const std::optional<QString> &latestSlide, bool allowInterjection) const;
    QJsonObject gradeBody(const QJsonArray &conversation, const VivaSession &session) const;
    QJsonObject compareBody(const VivaSession &previous, const VivaSession &current) const;

    QCoro::Task<Turn> nextTurn(QJsonArray conversation) const;
    // latestSlide is the absolute path of the newest screenshot, if any.
    QCoro::Task<NotesReply> liveNotes(QString previousNotes, QString newTranscript, double elapsed,
        std::optional<QString> latestSlide, bool allowInterjection) const;
    QCoro::Task<Scorecard> grade(QJsonArray conversation, VivaSession session) const;
    QCoro::Task<ProgressComparison> compare(VivaSession previous, VivaSession current) const;

private:
    QJsonObject body(const QJsonArray &messages, const QJsonObject &schema, const QString &effort,
        qint64 maxTokens) const;
    void requireGradedCriteria() const;

    ClaudeClient m_client;
    Rubric m_rubric;
    QString m_materials;
    QString m_studentContext;
    QString m_panelStyle;
    Efforts m_efforts;
};
