#pragma once

#include "vivasession.h"

#include <QString>
#include <QStringList>

// Delivery measurements of one session, computed from its record alone.
namespace DeliveryMeasure {

// The filler phrases counted, in the order they are reported.
extern const QStringList fillerPhrases;

// `elapsed` stands in for the presentation length while the presentation has no end time.
DeliveryStats compute(const VivaSession &session, double elapsed);

// The number of pieces of `text` split at runs of white space.
qint64 wordCount(const QString &text);

// Occurrences of each filler phrase in `text`, found left to right without overlap; phrases
// that do not occur are left out.
QMap<QString, qint64> countFillers(const QString &text);

} // namespace DeliveryMeasure
