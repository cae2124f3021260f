// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Bytes of a large image that is read through every frame. Where the system
// allows, they lie in large pages (2 MB on Linux): reading 25 MB through
// small ones walks the page tables every 4 KB, which a virtual machine pays
// twice over.
#include <cstddef>
#include <cstdint>
#include <utility>

namespace kf {

class TLargeBuffer {
public:
    TLargeBuffer() = default;
    TLargeBuffer(const TLargeBuffer &) = delete;
    TLargeBuffer &operator=(const TLargeBuffer &) = delete;
    TLargeBuffer(TLargeBuffer &&AOther) noexcept { Take(AOther); }
    TLargeBuffer &operator=(TLargeBuffer &&AOther) noexcept
    {
        if (this != &AOther) {
            Clear();
            Take(AOther);
        }
        return *this;
    }
    ~TLargeBuffer() { Clear(); }

    // ABytes of zeros in place of what there was; false, and empty, where
    // the memory is not to be had.
    bool Allocate(std::size_t ABytes);
    void Clear();
    std::uint8_t *Data() { return FData; }
    const std::uint8_t *Data() const { return FData; }
    std::size_t Size() const { return FSize; }
    bool Empty() const { return FSize == 0; }

private:
    void Take(TLargeBuffer &AOther)
    {
        FData = std::exchange(AOther.FData, nullptr);
        FSize = std::exchange(AOther.FSize, 0);
        FBase = std::exchange(AOther.FBase, nullptr);
        FReserved = std::exchange(AOther.FReserved, 0);
    }

    std::uint8_t *FData = nullptr;
    std::size_t FSize = 0;
    void *FBase = nullptr; // what the system gave, and its size
    std::size_t FReserved = 0;
};

} // namespace kf
