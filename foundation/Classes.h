#pragma once

// Base classes of the runtime layer: objects that copy their values from one another, the
// abstract byte stream with a size and a position, and the in-memory stream that the cipher and
// other short in-memory jobs use.

#include <cstdint>

#include <QByteArray>
#include <QString>

// An object that takes the values of another object of a class it knows (Assign) and names its
// own class in messages.
class TPersistent {
public:
    virtual ~TPersistent() = default;

    virtual QString ClassName() const = 0;
    // The object's text form: its class name unless the class has a text form of its own.
    virtual QString ToString() const { return ClassName(); }
    virtual void Assign(const TPersistent &ASource) = 0;
};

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
