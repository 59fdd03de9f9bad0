#pragma once

#include <QString>
#include <QStringList>

// The terms handed to speech recognition: a fixed list, then the capitalised terms the
// submitted materials use most.
namespace RecognitionVocabulary {

extern const QStringList fixedTerms;

// Terms counted at least this often and longer than two characters qualify.
constexpr int minimumCount = 3;
constexpr int maximumMaterialTerms = 60;

// Terms of equal count keep the order of their first appearance in the materials.
QStringList fromMaterials(const QString &materials);

} // namespace RecognitionVocabulary
