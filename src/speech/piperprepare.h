#pragma once

#include <QString>

// Makes a Piper voice as the hub publishes it (<voice>.onnx and <voice>.onnx.json in
// downloadedFolder) into the files the speaker loads, in readyFolder (made if missing). Throws
// ModelError (modelerror.h) when a file is missing or cannot be written.
void preparePiperVoice(const QString &downloadedFolder, const QString &readyFolder);
