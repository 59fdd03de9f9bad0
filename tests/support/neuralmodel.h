#pragma once

#include <QString>

// The smallest neural speech model, prepared as a user's copy would be: downloaded from the hub
// by name at its pinned revision (the first time; then kept in KESTOVA_TEST_MODEL_CACHE, the
// build folder's model cache) and converted. Throws std::runtime_error when it cannot be had.
namespace NeuralModel {

// The folder of the prepared whisper-tiny model (encoder.onnx, decoder.onnx, tokens.txt ...).
QString preparedTiny();

} // namespace NeuralModel
