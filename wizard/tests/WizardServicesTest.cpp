#include <stop_token>

#include <gtest/gtest.h>

#include "foundation/SysUtils.h"
#include "wizard/untWizardServices.h"

namespace {

// The real host check answers on the loopback address and raises the reason, for the user,
// when it gets no answer.
TEST(DefaultWizardServices, HostCheckEchoesTheHost)
{
    const TWizardServices services = DefaultWizardServices();
    // A label over 63 characters: the resolver refuses it without asking a name server.
    const QString unresolvable = QString(64, QLatin1Char('z')) + QStringLiteral(".invalid");
    try {
        services.CheckHost(unresolvable, 5, 128, {});
        ADD_FAILURE() << "no error";
    } catch (const Exception &e) {
        EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Host name lookup failed: "))) << e.Message().toStdString();
    }

    // A stopped check sends nothing and says so.
    std::stop_source stop;
    stop.request_stop();
    EXPECT_THROW(services.CheckHost(QStringLiteral("127.0.0.1"), 5, 128, stop.get_token()), Exception);

    try {
        EXPECT_EQ(services.CheckHost(QStringLiteral("127.0.0.1"), 5, 128, {}), QStringLiteral("OK"));
    } catch (const Exception &e) {
        if (e.Message().startsWith(QStringLiteral("Cannot open an ICMP socket")))
            GTEST_SKIP() << e.Message().toStdString();
        ADD_FAILURE() << e.Message().toStdString();
    }
}

} // namespace
