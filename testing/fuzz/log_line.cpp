// The log form's reading of the worker's log lines (time, kind, text in fixed columns), over any
// line. Properties: the fields are no wider than their columns and any kind has a picture; a line written as the worker
// writes it gives back its time, kind and text.

#include <cstdint>

#include <fuzzer/FuzzedDataProvider.h>

#include "controls/untMessageTypeImages.h"
#include "foundation/ZelUtils.h"
#include "testing/fuzz/FuzzSupport.h"
#include "wizard/untFormLog.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *AData, std::size_t ASize)
{
    FuzzedDataProvider input(AData, ASize);
    const QString time = QString::fromUtf8(input.ConsumeRandomLengthString(30));
    const QString kind = QString::fromUtf8(input.ConsumeRandomLengthString(20));
    const QString line = QString::fromUtf8(input.ConsumeRemainingBytesAsString());

    const TLogLineFields any = SplitLogLine(line);
    fuzz::Check(any.Time.size() <= 23 && any.Kind.size() <= 16, "fields within their columns", line);
    fuzz::Check(MessageTypeToImageIndex(any.Kind) < 16, "a picture of the strip for any kind", any.Kind);

    // As the worker writes it: time padded to 23 characters, kind to 16, then the text.
    const auto plain = [](const QString &AText) {
        for (const QChar c : AText)
            if (c.unicode() <= 0x20)
                return false;
        return true;
    };
    if (time.size() <= 23 && kind.size() <= 16 && plain(time) && plain(kind)) {
        const TLogLineFields fields = SplitLogLine(PadText(time, 23) + PadText(kind, 16) + line);
        fuzz::Check(fields.Time == time && fields.Kind == kind && fields.Text == line, "log line round trip",
                    time + QLatin1Char('|') + kind + QLatin1Char('|') + line);
    }
    return 0;
}
