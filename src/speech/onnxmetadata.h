#pragma once

#include <QString>

#include <map>
#include <string>

// The metadata entries (key to value) of the serialized ONNX model at path, read from the
// model's top-level fields alone: the graph is skipped, not parsed, so even a large model takes
// moments. Throws ModelError (modelerror.h) when the file cannot be read or is not a whole model
// (cut short, or not a model at all); an entry given twice keeps its last value.
std::map<std::string, std::string> readOnnxMetadata(const QString &path);
