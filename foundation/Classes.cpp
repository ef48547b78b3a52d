/*
 * Moves bytes between callers and a growing byte array at one shared position, which reading,
 * writing and seeking keep between 0 and the size.
 */
#include "foundation/Classes.h"

#include <algorithm>
#include <cstring>

std::int64_t TMemoryStream::Read(void *ABuffer, std::int64_t ACount)
{
    // A negative ACount, or a position at the end, reads nothing.
    const std::int64_t n = std::clamp<std::int64_t>(FData.size() - FPosition, 0, std::max<std::int64_t>(ACount, 0));
    if (n > 0)
        std::memcpy(ABuffer, FData.constData() + FPosition, size_t(n));
    FPosition += n;
    return n;
}

std::int64_t TMemoryStream::Write(const void *ABuffer, std::int64_t ACount)
{
    if (ACount <= 0)
        return 0;
    // Overwrites existing bytes first and grows only for the rest.
    const std::int64_t end = FPosition + ACount;
    if (end > FData.size())
        FData.resize(end);
    std::memcpy(FData.data() + FPosition, ABuffer, size_t(ACount));
    FPosition = end;
    return ACount;
}

void TMemoryStream::SetPosition(std::int64_t APosition)
{
    FPosition = std::clamp<std::int64_t>(APosition, 0, FData.size());
}
