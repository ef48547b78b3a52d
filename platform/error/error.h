#pragma once

// The root of the errors that our layers raise, and the texts made of errors.

#include <exception>

#include <QByteArray>
#include <QString>

namespace plat {

// Root of every error the system raises: the message the user sees and a code whose meaning the
// subclass gives (0 when there is none). A subclass exists only where a caller catches it apart.
class Error : public std::exception {
public:
    explicit Error(QString AMessage, int ACode = 0);
    const QString &Message() const { return FMessage; }
    int Code() const { return FCode; }
    // The message in UTF-8.
    const char *what() const noexcept override { return FUtf8.constData(); }

private:
    QString FMessage;
    QByteArray FUtf8;
    int FCode;
};

// The message of the exception being handled, whatever was thrown; call it only inside a catch
// block. Anything else than our errors and the standard exceptions is "Unknown error".
QString CurrentExceptionText();

// The system's text for an errno value.
QString ErrnoText(int AError);

} // namespace plat
