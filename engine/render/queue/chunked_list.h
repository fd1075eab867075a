// A list that grows in fixed-size chunks, so an added element never moves.
#pragma once

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

namespace Ozra_render {

template <typename T, size_t ChunkSize>
class ChunkedList {
public:
    template <typename... Args>
    T& emplace_back(Args&&... args)
    {
        if (size_ == chunks_.size() * ChunkSize) chunks_.push_back(std::make_unique<std::vector<T>>());
        std::vector<T>& chunk = *chunks_[size_ / ChunkSize];
        if (chunk.capacity() < ChunkSize) chunk.reserve(ChunkSize);
        chunk.emplace_back(std::forward<Args>(args)...);
        ++size_;
        return chunk.back();
    }
    T& push_back(const T& value) { return emplace_back(value); }
    // Empties the list; the chunks stay allocated for the next frame.
    void clear()
    {
        for (auto& chunk : chunks_) chunk->clear();
        size_ = 0;
    }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    T& operator[](size_t i) { return (*chunks_[i / ChunkSize])[i % ChunkSize]; }
    const T& operator[](size_t i) const { return (*chunks_[i / ChunkSize])[i % ChunkSize]; }

    template <typename F>
    void forEach(F&& f) const
    {
        for (size_t i = 0; i < size_; ++i) f((*this)[i]);
    }

private:
    std::vector<std::unique_ptr<std::vector<T>>> chunks_;
    size_t size_ = 0;
};

}  // namespace Ozra_render
