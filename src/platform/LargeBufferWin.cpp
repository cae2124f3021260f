// SPDX-License-Identifier: GPL-3.0-or-later
#include "LargeBuffer.h"

#include <windows.h>

namespace kf {

// Large pages on Windows need a privilege that a user's account does not
// hold; the buffer comes in small pages, zeroed, straight from the system.

bool TLargeBuffer::Allocate(std::size_t ABytes)
{
    Clear();
    if (ABytes == 0)
        return true;
    void *base = VirtualAlloc(nullptr, ABytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (!base)
        return false;
    FBase = base;
    FReserved = ABytes;
    FData = static_cast<std::uint8_t *>(base);
    FSize = ABytes;
    return true;
}

void TLargeBuffer::Clear()
{
    if (FBase)
        VirtualFree(FBase, 0, MEM_RELEASE);
    FBase = nullptr;
    FReserved = 0;
    FData = nullptr;
    FSize = 0;
}

} // namespace kf
