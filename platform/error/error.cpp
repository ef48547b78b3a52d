/*
 * Keeps an error's message both as a QString and as UTF-8 bytes, and turns caught exceptions and
 * errno values into text.
 */
#include "platform/error/error.h"

#include <cstring>

namespace plat {

// FUtf8 is converted from FMessage, so FMessage must stay declared before it.
Error::Error(QString AMessage, int ACode) : FMessage(std::move(AMessage)), FUtf8(FMessage.toUtf8()), FCode(ACode) {}

QString CurrentExceptionText()
{
    try {
        // Rethrowing the current exception lets the handlers sort it by type; Error must precede
        // its base std::exception.
        throw;
    } catch (const Error &e) {
        return e.Message();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

QString ErrnoText(int AError)
{
    return QString::fromLocal8Bit(std::strerror(AError));
}

} // namespace plat
