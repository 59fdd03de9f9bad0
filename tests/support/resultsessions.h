#pragma once

#include "vivasession.h"

#include <QDateTime>

// Stored sessions for the result screens: a fully marked one against the built-in rubric, and
// unmarked ones in the states the detail screen tells apart.
namespace ResultSessions {

// Marked with every part of a scorecard filled and delivery measured; no comparison and no
// rubric of its own (so the built-in one applies).
VivaSession marked(double weightedMark, const QDateTime &createdAt,
    const QString &title = QStringLiteral("Final project viva"));

// Not marked: phase, question turns (one answered, one open) and transcript as asked.
VivaSession unmarked(VivaPhase phase, bool withTurns, bool withTranscript,
    const QDateTime &createdAt = QDateTime(QDate(2026, 3, 2), QTime(10, 30), Qt::UTC));

// A measured delivery: 12:41 against a 15-minute target, 137.9 wpm, fillers um 5, like 2,
// so 2, three long pauses, twelve screens, answers of 84.7 words and 41.2 s.
DeliveryStats delivery();

// `count` marked sessions a day apart from 2026-03-01, oldest first, with marks, criterion
// scores, lenses and delivery that vary from session to session; every seventh has no
// delivery measurements and every fifth a comparison with the one before.
QList<VivaSession> markedSeries(int count);

// 2026-03-<day> 09:00 UTC.
QDateTime day(int day);

} // namespace ResultSessions
