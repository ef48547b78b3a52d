#pragma once

// Byte streams of the runtime layer: the abstract stream with a size and a position, and the
// in-memory stream that the cipher and other short in-memory jobs use.

#include <cstdint>

#include <QByteArray>

class TStream {
public:
    virtual ~TStream() = default;

    // Reads up to ACount bytes at the position and returns how many were read.
    virtual std::int64_t Read(void *ABuffer, std::int64_t ACount) = 0;
    // Writes ACount bytes at the position and returns how many were written.
    virtual std::int64_t Write(const void *ABuffer, std::int64_t ACount) = 0;
    virtual std::int64_t Size() const = 0;
    virtual std::int64_t Position() const = 0;
    virtual void SetPosition(std::int64_t APosition) = 0;
};

class TMemoryStream : public TStream {
public:
    TMemoryStream() = default;
    explicit TMemoryStream(QByteArray AData) : FData(std::move(AData)) {}

    std::int64_t Read(void *ABuffer, std::int64_t ACount) override;
    std::int64_t Write(const void *ABuffer, std::int64_t ACount) override;
    std::int64_t Size() const override { return FData.size(); }
    std::int64_t Position() const override { return FPosition; }
    void SetPosition(std::int64_t APosition) override;

    const QByteArray &Data() const { return FData; }

private:
    QByteArray FData;
    std::int64_t FPosition = 0;
};
