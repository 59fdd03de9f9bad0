#pragma once

#include <QString>

// The smallest neural speech model, prepared as a user's copy would be: fetched by the model
// store from the hub by name at its pinned revision (the first time; then kept in
// KESTOVA_TEST_MODEL_CACHE, the build folder's model cache) and converted. Throws
// std::runtime_error when it cannot be had.
namespace NeuralModel {

// The folder of a prepared Whisper model, "tiny", "base" or "small" (encoder.onnx,
// decoder.onnx, tokens.txt ...).
QString prepared(const QString &size);
inline QString preparedTiny()
{
    return prepared(QStringLiteral("tiny"));
}

} // namespace NeuralModel
