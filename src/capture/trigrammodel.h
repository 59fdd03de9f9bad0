#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// A small trigram language model of a text, for biasing recognition towards it: counts of the
// text's word sequences with absolute discounting and backoff, written in the ARPA form that
// PocketSphinx reads.
namespace TrigramModel {

// The sentences of a text as lists of its words, spelled as in the text: runs of ASCII letters
// and digits (with an inner apostrophe, as in "student's"); hyphens and other characters
// separate words; ".", "!", "?", ";", ":" and blank lines end sentences.
QList<QStringList> sentences(const QString &text);

// The model of the sentences (each is framed by <s> and </s>); empty when they hold no word.
QByteArray arpa(const QList<QStringList> &sentences);

} // namespace TrigramModel
