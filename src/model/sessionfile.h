#pragma once

#include "vivasession.h"

#include <QByteArray>

// The bytes of "session.json": pretty-printed, keys sorted, every "/" escaped, dates in whole
// seconds with "Z", upper-case UUIDs.
namespace SessionFile {

// Throws Json::EncodeError when the session holds a number JSON cannot represent.
QByteArray encode(const VivaSession &session);
// Throws Json::DecodeError naming the first bad key path.
VivaSession decode(const QByteArray &bytes);

} // namespace SessionFile
