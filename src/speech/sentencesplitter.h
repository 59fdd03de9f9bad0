#pragma once

#include <QString>
#include <QStringList>

// Cuts what the examiner says into the pieces the voices speak one after another.
namespace SentenceSplitter {

// The sentences of text, white space collapsed; a line break ends one too. A full stop after an
// abbreviation ("e.g.", "Dr.", an initial) or before a word in lower case does not end a
// sentence.
QStringList sentences(const QString &text);
// Whether the space at `space` in text follows the end of a clause: a comma, semicolon, colon
// or dash.
bool endsClause(const QString &text, qsizetype space);
// A sentence (white space collapsed) cut into parts of at most `limit` characters: after the
// last clause that leaves a part of a third of the limit or more, else between words.
QStringList splitSentence(QString sentence, qsizetype limit);

} // namespace SentenceSplitter
