#pragma once

#include <QString>

// Turns a Whisper model as the hub publishes it (config.json, model.safetensors, vocab.json,
// merges.txt, added_tokens.json) into the files the on-device recogniser loads: encoder.onnx,
// decoder.onnx and tokens.txt in outFolder. Throws ModelError (modelerror.h) on a file that is
// missing, cut short or not a Whisper model. Runs for seconds: call it off the main thread.
void exportWhisper(const QString &hubFolder, const QString &outFolder);
