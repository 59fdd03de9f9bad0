#include "sessionfile.h"

namespace SessionFile {

QByteArray encode(const VivaSession &session)
{
    return Json::serialize(session.toJson(), { .indented = true, .escapeSlashes = true });
}

VivaSession decode(const QByteArray &bytes)
{
    return Json::decode<VivaSession>(bytes);
}

} // namespace SessionFile
