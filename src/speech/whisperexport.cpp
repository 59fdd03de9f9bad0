#include "whisperexport.h"

#include "modelstore.h"

void exportWhisper(const QString &, const QString &)
{
    throw ModelError("The Whisper model cannot be prepared yet.");
}
