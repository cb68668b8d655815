/*
 * Keeps fixed-size PCM blocks behind one mutex. The constructor fills a min-heap of free pointers,
 * Take pops the lowest address or makes a new block, and Release zeroes a block and pushes it
 * back. Each block's storage and Buffer object stay in the owning vectors until the pool is
 * destroyed, so a handed-out pointer stays valid as long as the pool does.
 */
#include "audio/BufferPool.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <new>

#include "audio/AudioConstants.h"

BufferPool::BufferPool(std::size_t initialBuffers)
{
    std::lock_guard lock(m_lock);
    m_all.reserve(initialBuffers);
    m_storage.reserve(initialBuffers);
    m_free.reserve(initialBuffers);
    for (std::size_t i = 0; i < initialBuffers; ++i) {
        if (Buffer* b = Make())
            m_free.push_back(b);
    }
    // Blocks that could not be made are skipped, so the heap may hold fewer than initialBuffers.
    std::make_heap(m_free.begin(), m_free.end(), std::greater<>());
}

BufferPool::~BufferPool()
{
    std::lock_guard lock(m_lock);
    m_free.clear();
    m_storage.clear();
    m_all.clear();
}

// Called with the lock held.
Buffer* BufferPool::Make()
{
    std::unique_ptr<std::uint8_t[]> storage(new (std::nothrow) std::uint8_t[kBlockBytes]());
    if (!storage)
        return nullptr;
    std::unique_ptr<Buffer> buffer(new (std::nothrow) Buffer(storage.get(), kBlockBytes));
    if (!buffer)
        return nullptr;
    try {
        m_storage.push_back(std::move(storage));
        m_all.push_back(std::move(buffer));
    } catch (const std::bad_alloc&) {
        // The storage was pushed but its Buffer was not, so the unpaired storage entry is dropped
        // to keep both vectors the same length.
        if (m_storage.size() > m_all.size())
            m_storage.pop_back();
        return nullptr;
    }
    return m_all.back().get();
}

Buffer* BufferPool::Take()
{
    std::lock_guard lock(m_lock);
    if (!m_free.empty()) {
        std::pop_heap(m_free.begin(), m_free.end(), std::greater<>());
        Buffer* b = m_free.back();
        m_free.pop_back();
        return b;
    }
    return Make();
}

void BufferPool::Release(Buffer* buffer)
{
    if (!buffer)
        return;
    // Cleared so the Buffer destructor never frees storage that m_storage also frees.
    buffer->owns = false;
    std::memset(buffer->data, 0, kBlockBytes);
    std::lock_guard lock(m_lock);
    try {
        m_free.push_back(buffer);
    } catch (const std::bad_alloc&) {
        return; // stays out of use; the pool still frees it at the end
    }
    std::push_heap(m_free.begin(), m_free.end(), std::greater<>());
}

std::size_t BufferPool::Count() const
{
    std::lock_guard lock(m_lock);
    return m_all.size();
}

std::size_t BufferPool::FreeCount() const
{
    std::lock_guard lock(m_lock);
    return m_free.size();
}
