#include <stdexcept>
#include <stop_token>
#include <thread>

#include <gtest/gtest.h>

#include <sched.h>

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include "foundation/SysUtils.h"
#include "testing/privileges/Privileges.h"
#include "wizard/tests/WizardTestServices.h"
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
        if (e.Message().startsWith(QStringLiteral("The host could not be checked from this user account")))
            GTEST_SKIP() << e.Message().toStdString();
        ADD_FAILURE() << e.Message().toStdString();
    }
}

// An account that may send no echo in any way: the ICMP group range of a new network namespace
// admits no group, CAP_NET_RAW is gone and the system has no ping program. The user learns it in
// plain words, and how to go on.
TEST(DefaultWizardServices, HostCheckSaysWhenThisAccountMayNotPing)
{
    const TWizardServices services = DefaultWizardServices();
    std::string whyNot;
    QString message;
    std::thread([&] {
        try {
            if (::unshare(CLONE_NEWNET) != 0)
                throw std::runtime_error("a network namespace of our own");
            ztest::DropRawSocketsOfThisThread();
            ztest::ReplaceSystemPing({});
        } catch (const std::exception &e) {
            whyNot = e.what();
            return;
        }
        try {
            services.CheckHost(QStringLiteral("127.0.0.1"), 5, 128, {});
        } catch (const Exception &e) {
            message = e.Message();
        }
    }).join();
    if (!whyNot.empty())
        GTEST_SKIP() << "this needs root to take the privileges away: " << whyNot;
    EXPECT_EQ(message, QStringLiteral("The host could not be checked from this user account, which may not send a "
                                      "ping. Untick \"Verify Connection To Host\" to go on without the check."));
}

// The real message box goes away unanswered once its question is withdrawn, and one withdrawn
// before it is asked is not shown at all.
TEST(DefaultWizardServices, AWithdrawnMessageBoxGoesAwayUnanswered)
{
    const TWizardServices services = DefaultWizardServices();
    TMessageBoxRequest request{QStringLiteral("Are You Sure?"), QStringLiteral("Zelcora Setup"), QMessageBox::Warning,
                               QMessageBox::Yes | QMessageBox::No};
    std::stop_source question;
    request.Withdrawn = question.get_token();
    int shown = 0;
    QTimer withdraw;
    withdraw.setSingleShot(true);
    QObject::connect(&withdraw, &QTimer::timeout, [&] {
        shown = int(ShownMessageBoxes().size());
        question.request_stop();
    });
    withdraw.start(100);
    // A user who waits that long at last answers No.
    QTimer giveUp;
    giveUp.setSingleShot(true);
    QObject::connect(&giveUp, &QTimer::timeout, [] {
        for (QMessageBox *box : ShownMessageBoxes())
            box->button(QMessageBox::No)->click();
    });
    giveUp.start(5000);
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(services.MessageBox(nullptr, request), QMessageBox::NoButton);
    EXPECT_LT(clock.elapsed(), 3000);
    EXPECT_EQ(shown, 1);
    EXPECT_TRUE(ShownMessageBoxes().isEmpty());

    int shownWhenWithdrawn = -1;
    QTimer::singleShot(0, [&] {
        shownWhenWithdrawn = int(ShownMessageBoxes().size());
        for (QMessageBox *box : ShownMessageBoxes())
            box->button(QMessageBox::No)->click();
    });
    EXPECT_EQ(services.MessageBox(nullptr, request), QMessageBox::NoButton);
    QApplication::processEvents();
    EXPECT_EQ(shownWhenWithdrawn, 0);
}

} // namespace
