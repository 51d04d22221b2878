// The web panel's sessions and sign-in hold-off against a clock the test
// moves, where the real times are hours and minutes.
#include <QtTest>

#include "WebSessions.h"

using namespace gateway;
using namespace std::chrono_literals;

namespace {

// A clock that stands still until the test moves it.
struct TestClock {
    WebSessions::Clock::time_point now{};
    void At(std::chrono::seconds t) { now = WebSessions::Clock::time_point{} + t; }
    WebSessions::Now Reader()
    {
        return [this] { return now; };
    }
};

const WebUser Ann{"ann", WebRole::Operator, ""};

} // namespace

class TestWebSessions : public QObject {
    Q_OBJECT
private slots:
    void idleSessionEnds();
    void leastRecentlyUsedMakesRoom();
    void failuresHoldOffForTheirWindow();
};

// Each use keeps a session for another idle time; past that without one, it is gone.
void TestWebSessions::idleSessionEnds()
{
    TestClock clock;
    WebSessions sessions({.idle = 60s}, clock.Reader());
    clock.At(0s);
    const std::string token = sessions.Open(Ann);
    clock.At(59s);
    QVERIFY(sessions.Find(token));
    clock.At(118s);
    const auto who = sessions.Find(token);
    QVERIFY(who);
    QCOMPARE(who->name, "ann");
    QCOMPARE(who->role, WebRole::Operator);
    clock.At(179s);
    QVERIFY(!sessions.Find(token));
    QVERIFY(!sessions.Find(""));
}

void TestWebSessions::leastRecentlyUsedMakesRoom()
{
    TestClock clock;
    WebSessions sessions({.maxSessions = 2}, clock.Reader());
    clock.At(0s);
    const std::string first = sessions.Open(Ann);
    clock.At(1s);
    const std::string second = sessions.Open(Ann);
    QVERIFY(first != second && first.size() == 64);
    clock.At(2s);
    QVERIFY(sessions.Find(first));
    clock.At(3s);
    const std::string third = sessions.Open(Ann);
    QVERIFY(sessions.Find(first));
    QVERIFY(!sessions.Find(second));
    QVERIFY(sessions.Find(third));
}

// The failures of one peer hold only it off, and only until the first is a window old.
void TestWebSessions::failuresHoldOffForTheirWindow()
{
    TestClock clock;
    WebSessions sessions({.failuresPerPeer = 3, .failureWindow = 60s}, clock.Reader());
    for (const auto t : {0s, 10s, 20s}) {
        clock.At(t);
        QCOMPARE(sessions.TryFrom("10.0.0.1"), 0);
    }
    QVERIFY(sessions.HeldOff("10.0.0.1"));
    clock.At(30s);
    QCOMPARE(sessions.TryFrom("10.0.0.1"), 30);
    QCOMPARE(sessions.TryFrom("10.0.0.2"), 0);
    clock.At(60s);
    QCOMPARE(sessions.TryFrom("10.0.0.1"), 0); // the one at 0 s is forgotten, this one counts
    QVERIFY(sessions.HeldOff("10.0.0.1"));
    sessions.Succeeded("10.0.0.1"); // it was right after all
    QVERIFY(!sessions.HeldOff("10.0.0.1"));
}

QTEST_GUILESS_MAIN(TestWebSessions)
#include "tst_websessions.moc"
