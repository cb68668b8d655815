#pragma once
// The audio sink the mixer writes a recording through.
#include "audio/AudioResult.h"
#include "audio/Buffer.h"

class IWriteToFile {
public:
    // Consumes one buffer of PCM; success when it was taken, otherwise why not.
    virtual AudioResult Write(const Buffer& buffer) = 0;
    // Hands what has been written so far to the file system; true when that succeeded.
    virtual bool Flush() = 0;
    // Finishes the output; true when finishing succeeded.
    virtual bool Close() = 0;
    virtual ~IWriteToFile() = default;
};
