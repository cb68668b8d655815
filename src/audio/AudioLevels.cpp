#include "audio/AudioLevels.h"

AudioLevels::AudioLevels(QObject* parent) : QObject(parent)
{
    // The side travels in queued calls to the user-interface thread.
    qRegisterMetaType<RecordSide>();
}
