#include <gtest/gtest.h>

#include <csignal>

#include "driver/StopRequest.h"

// The first reason wins; the exit status tells it.
TEST(StopRequestTest, TheFirstReasonIsKeptAndGivesTheExitStatus) {
    StopRequest none;
    EXPECT_FALSE(none.requested());
    EXPECT_EQ(none.exitStatus(), 0);

    StopRequest failure;
    failure.request(StopRequest::Reason::WriteFailure, "popSize.txt: disk full");
    failure.request(StopRequest::Reason::NonFinite, "later");
    EXPECT_TRUE(failure.requestBySignal(SIGTERM));
    EXPECT_EQ(failure.reason(), StopRequest::Reason::WriteFailure);
    EXPECT_EQ(failure.message(), "popSize.txt: disk full");
    EXPECT_EQ(failure.exitStatus(), 1);

    StopRequest signalled;
    EXPECT_TRUE(signalled.requestBySignal(SIGINT));
    EXPECT_FALSE(signalled.requestBySignal(SIGTERM));
    signalled.request(StopRequest::Reason::InvariantViolation, "later");
    EXPECT_EQ(signalled.reason(), StopRequest::Reason::Signal);
    EXPECT_EQ(signalled.signalNumber(), SIGINT);
    EXPECT_EQ(signalled.exitStatus(), 130);
}

// A real signal to this process while the handlers are installed only asks
// for the stop; after they are restored the old disposition is back.
TEST(StopRequestTest, AnInstalledHandlerTurnsASignalIntoARequest) {
    const struct {
        int signal;
        const char* name;
        int status;
    } cases[] = {{SIGINT, "SIGINT", 130}, {SIGTERM, "SIGTERM", 143}, {SIGHUP, "SIGHUP", 129}};
    for (const auto& c : cases) {
        auto previous = std::signal(c.signal, SIG_IGN);
        StopRequest stop;
        StopRequest::installSignalHandlers(stop);
        ASSERT_EQ(std::raise(c.signal), 0);
        StopRequest::restoreSignalHandlers();
        EXPECT_TRUE(stop.requested()) << c.name;
        EXPECT_EQ(StopRequest::signalName(stop.signalNumber()), c.name);
        EXPECT_EQ(stop.exitStatus(), c.status) << c.name;
        // Ignored again, as before the handlers: raising it changes nothing.
        EXPECT_EQ(std::raise(c.signal), 0);
        std::signal(c.signal, previous);
    }
}
