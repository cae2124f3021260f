// SPDX-License-Identifier: GPL-3.0-or-later
#include "LargeBuffer.h"

#include <sys/mman.h>

#include <cstdint>
#include <limits>

namespace kf {

namespace {
constexpr std::size_t KLargePage = std::size_t(2) << 20;
}

bool TLargeBuffer::Allocate(std::size_t ABytes)
{
    Clear();
    if (ABytes == 0)
        return true;
    if (ABytes > std::numeric_limits<std::size_t>::max() - 2 * KLargePage)
        return false;
    // Whole large pages from a large page's boundary: only such a range can
    // be backed by one. Anonymous memory comes zeroed, and a page is taken
    // only when first touched.
    const std::size_t bytes = (ABytes + KLargePage - 1) / KLargePage * KLargePage;
    const std::size_t reserved = bytes + KLargePage;
    void *base = mmap(nullptr, reserved, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED)
        return false;
    auto *data = reinterpret_cast<std::uint8_t *>((reinterpret_cast<std::uintptr_t>(base) + KLargePage - 1) &
                                                  ~std::uintptr_t(KLargePage - 1));
#ifdef MADV_HUGEPAGE
    // Advice, before the first touch: where the system declines it, or has
    // no large page free, the range keeps small ones.
    madvise(data, bytes, MADV_HUGEPAGE);
#endif
    FBase = base;
    FReserved = reserved;
    FData = data;
    FSize = ABytes;
    return true;
}

void TLargeBuffer::Clear()
{
    if (FBase)
        munmap(FBase, FReserved);
    FBase = nullptr;
    FReserved = 0;
    FData = nullptr;
    FSize = 0;
}

} // namespace kf
