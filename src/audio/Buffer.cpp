/*
 * Allocates zeroed owned storage for positive sizes; destruction frees data only when owns is set.
 */
#include "audio/Buffer.h"

#include <new>

Buffer::Buffer(std::int32_t bytes)
{
    if (bytes <= 0)
        return;
    data = new (std::nothrow) std::uint8_t[static_cast<std::size_t>(bytes)]();
    if (data) {
        size = bytes;
        owns = true;
    }
}

Buffer::~Buffer()
{
    if (owns)
        delete[] data;
}
