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

// The model of the sentences (each is framed by <s> and </s>); empty when they hold no word.
// Words of vocabulary that the sentences lack get unigrams sharing unseenShare, so that every
// word the model is interpolated with is known to it.
QByteArray arpa(const QList<QStringList> &sentences, const QStringList &vocabulary = {});

} // namespace TrigramModel
