#pragma once

#include <QString>

// Makes a Piper voice as the hub publishes it (<voice>.onnx and <voice>.onnx.json in
// downloadedFolder) into the files the speaker loads, in readyFolder (made if missing): the
// model with the metadata sherpa-onnx reads from a Piper voice appended, the phoneme table as
// tokens.txt, and the settings file. Throws ModelError (modelerror.h) when a file is missing,
// damaged or not a Piper voice's, or cannot be written. Copies the model (about 100 MB): call it
// off the main thread.
void preparePiperVoice(const QString &downloadedFolder, const QString &readyFolder);
