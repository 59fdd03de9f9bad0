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

// Share of the unigram mass that the vocabulary words absent from the sentences get.
constexpr double unseenShare = 0.01;
// Backoff weight of those words as a history. Interpolated with another model, this one should
// only have its say after words the text uses: after any other word a weight of 1 would predict
// the text's own words with all its mass (after "more amiable", "wall" came out 115 times likelier
// than the stock model says), pulling ordinary speech towards the text.
constexpr double unseenBackoff = 0.1;

// The model of the sentences (each is framed by <s> and </s>); empty when they hold no word.
// Words of vocabulary that the sentences lack get unigrams sharing unseenShare and the backoff
// weight unseenBackoff, so that every word the model is interpolated with is known to it.
QByteArray arpa(const QList<QStringList> &sentences, const QStringList &vocabulary = {});

} // namespace TrigramModel
