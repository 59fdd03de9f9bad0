/*
 * Turns a session into JSON bytes and back, with slashes escaped, unlike rubric files.
 */
#include "sessionfile.h"

namespace SessionFile {

QByteArray encode(const VivaSession &session)
{
    return Json::encode(session, { .indented = true, .escapeSlashes = true });
}

VivaSession decode(const QByteArray &bytes)
{
    return Json::decode<VivaSession>(bytes);
}

} // namespace SessionFile
