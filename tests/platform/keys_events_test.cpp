// The keyboard queue, the events wait and the fake machine's virtual clock
// and script.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/console.h"
#include "platform/dos.h"
#include "platform/events.h"
#include "platform/fake/fake_machine.h"

namespace {

TEST(Keys, ExtendedKeysArriveAsZeroThenScanCodeOnePerWait) {
  FakeMachine m;
  m.keys({'a', f1, up, enter, altF1, ctrlF5, backspace, esc, del});
  EXPECT_EQ(kbhit(), 0);  // nothing arrives before the program waits
  const std::vector<int> want = {'a', 0, 59, 0, 72, 13, 0, 0x68, 0, 0x62, 8, 27, 0, 83};
  std::vector<int> got;
  std::vector<int64_t> times;
  for (size_t i = 0; i < want.size(); i++) {
    got.push_back(getch());
    times.push_back(m.now());
  }
  EXPECT_EQ(got, want);
  // A typist's gap before each key; the scan code comes with its zero.
  EXPECT_EQ(times[0], 50);
  EXPECT_EQ(times[1], 100);
  EXPECT_EQ(times[2], 100);
  EXPECT_EQ(times.back(), 450);
  EXPECT_TRUE(m.scriptDone());
  EXPECT_GT(m.presents(), 0);
}

TEST(Keys, TypedAheadKeysWaitThroughADelayAndFlushDropsThem) {
  FakeMachine m;
  m.keysAt(100, {'x', 'y'});
  delay(200);
  EXPECT_EQ(m.now(), 200);
  EXPECT_EQ(kbhit(), 1);
  EXPECT_EQ(getch(), 'x');
  EXPECT_EQ(getch(), 'y');

  m.keys({'p', 'q'});
  delay(1000);
  EXPECT_EQ(m.now(), 1200);
  EXPECT_EQ(kbhit(), 1);
  flushKeys();
  EXPECT_EQ(kbhit(), 0);
}

TEST(Events, WaitReturnsWhatHappenedAndMovesVirtualTime) {
  FakeMachine m;
  EXPECT_EQ(waitEvent(clock_ms() + 250), static_cast<unsigned>(EV_DEADLINE));
  EXPECT_EQ(m.now(), 250);
  EXPECT_EQ(waitEvent(100), static_cast<unsigned>(EV_DEADLINE));  // already past
  EXPECT_EQ(m.now(), 250);
  m.keysAt(1000, {'k'});
  EXPECT_EQ(waitEvent(-1), static_cast<unsigned>(EV_KEY));
  EXPECT_EQ(m.now(), 1000);
  // A key waiting ends the wait at once.
  EXPECT_EQ(waitEvent(5000) & EV_KEY, static_cast<unsigned>(EV_KEY));
  EXPECT_EQ(m.now(), 1000);
}

TEST(Events, PollingLoopWithShortWaitsGetsItsKeyOnTime) {
  // A loop that waits 10 ms at a time must not keep pushing the typist's
  // key away, and polls no more than its waits.
  FakeMachine m;
  m.keys({'q'});
  m.pause(2000);
  m.keys({'r'});
  std::vector<int64_t> at;
  for (int n = 0; n < 2; n++) {
    while (!kbhit()) waitEvent(clock_ms() + 10);
    getch();
    at.push_back(m.now());
  }
  EXPECT_EQ(at, (std::vector<int64_t>{50, 2100}));
}

TEST(Events, SnapshotSeesTheScreenBeforeTheNextKey) {
  FakeMachine m;
  std::string seen;
  int64_t seenAt = -1;
  m.keys({'a'});
  m.snapshot([&] {
    seen = m.cellText(0, 0, 7);
    seenAt = m.now();
  });
  m.keys({'b'});
  EXPECT_EQ(getch(), 'a');
  cputs("after a");
  EXPECT_EQ(getch(), 'b');
  EXPECT_EQ(seen, "after a");
  EXPECT_EQ(seenAt, 50);
  EXPECT_EQ(m.now(), 100);
}

TEST(FakeMachine, BusyLoopAndExhaustedScriptEndTheTest) {
  {
    FakeMachine m;
    m.keys({'x'});
    EXPECT_THROW(
        {
          while (!kbhit()) {
          }
        },
        BusyLoop);
  }
  {
    FakeMachine m;
    EXPECT_THROW(
        {
          while (clock_ms() < 100) {
          }
        },
        BusyLoop);
  }
  {
    FakeMachine m;
    EXPECT_THROW(getch(), ScriptExhausted);
  }
  {
    // Idling on a timer with nothing left to happen never ends either.
    FakeMachine m;
    m.keys({'x'});
    EXPECT_EQ(getch(), 'x');
    EXPECT_THROW(
        {
          for (;;) waitEvent(clock_ms() + 1000);
        },
        ScriptExhausted);
    EXPECT_GT(m.now(), 3600 * 1000);
    EXPECT_LT(m.now(), 3602 * 1000);
  }
}

// An input source with bytes scripted at virtual times.
class TimedSource : public EventSource {
 public:
  explicit TimedSource(std::vector<int64_t> at) : at_(std::move(at)) {}
  bool pump() override {
    bool moved = false;
    while (next_ < at_.size() && at_[next_] <= now_()) {
      next_++;
      unread_++;
      moved = true;
    }
    pumps++;
    return moved;
  }
  bool ready() const override { return unread_ > 0; }
  int64_t wakeAt() const override { return next_ < at_.size() ? at_[next_] : -1; }
  void read() { unread_--; }
  int unread() const { return unread_; }
  std::function<int64_t()> now_;
  int pumps = 0;

 private:
  std::vector<int64_t> at_;
  size_t next_ = 0;
  int unread_ = 0;
};

TEST(Events, SourceArrivalWakesTheWaitAndDelayIgnoresIt) {
  FakeMachine m;
  TimedSource src({300, 700, 1200});
  src.now_ = [&m] { return m.now(); };
  SourceRegistration reg(m, src);
  EXPECT_EQ(waitEvent(-1), static_cast<unsigned>(EV_SOURCE | EV_TRAFFIC));
  EXPECT_EQ(m.now(), 300);
  EXPECT_EQ(waitEvent(2000), static_cast<unsigned>(EV_SOURCE));  // still unread, no traffic
  EXPECT_EQ(m.now(), 300);
  // A wait for traffic sleeps over the unread byte until the next one.
  EXPECT_EQ(waitEventFor(2000, EV_TRAFFIC) & EV_TRAFFIC, static_cast<unsigned>(EV_TRAFFIC));
  EXPECT_EQ(m.now(), 700);
  src.read();
  src.read();
  // Unread data and a new arrival do not cut a delay short, but the delay
  // still pumps the source: the byte of 1200 ms is in.
  delay(1000);
  EXPECT_EQ(m.now(), 1700);
  EXPECT_EQ(src.unread(), 1);
  // Nor do they wake a getch over and over.
  m.keysAt(5000, {'k'});
  EXPECT_EQ(getch(), 'k');
  EXPECT_EQ(m.now(), 5000);
}

TEST(Events, KeyWaitIsPumpedButNotEndedByASourceHoldingData) {
  FakeMachine m;
  std::vector<int64_t> every10;
  for (int t = 10; t <= 3000; t += 10) every10.push_back(t);
  TimedSource src(every10);
  src.now_ = [&m] { return m.now(); };
  SourceRegistration reg(m, src);
  m.keysAt(2000, {'q'});
  EXPECT_EQ(waitKey(-1) & EV_KEY, static_cast<unsigned>(EV_KEY));
  EXPECT_EQ(m.now(), 2000);
  EXPECT_EQ(src.unread(), 200);  // every arrival on the way was pumped in
  EXPECT_EQ(getch(), 'q');
  // With a deadline and no key: the deadline, however much data waits.
  EXPECT_EQ(waitKey(2500) & (EV_KEY | EV_DEADLINE), static_cast<unsigned>(EV_DEADLINE));
  EXPECT_EQ(m.now(), 2500);
  EXPECT_EQ(src.unread(), 250);
}

TEST(Events, TwoHoursOfSourceTrafficWithNoKeysIsNotAnExhaustedScript) {
  FakeMachine m;
  std::vector<int64_t> at;
  for (int64_t t = 200; t <= 2 * 3600 * 1000; t += 200) at.push_back(t);
  TimedSource src(at);
  src.now_ = [&m] { return m.now(); };
  SourceRegistration reg(m, src);
  int got = 0;
  while (got < static_cast<int>(at.size())) {
    if (waitEvent(-1) & EV_SOURCE) {
      while (src.ready()) {
        src.read();
        got++;
      }
    }
  }
  EXPECT_EQ(m.now(), 2 * 3600 * 1000);
  // Once the source falls silent, an endless wait is what it is.
  EXPECT_THROW(waitEvent(-1), ScriptExhausted);
}

TEST(Events, RegistrationEndsWithItsGuardOrItsMachine) {
  TimedSource src({100});
  {
    FakeMachine m;
    src.now_ = [&m] { return m.now(); };
    try {
      SourceRegistration reg(m, src);
      EXPECT_EQ(m.registeredSources(), 1u);
      throw std::runtime_error("a test that failed half-way");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(m.registeredSources(), 0u);
  }
  // A guard that outlives its machine is detached, not left pointing at it.
  auto* m = new FakeMachine;
  src.now_ = [m] { return m->now(); };
  SourceRegistration reg(*m, src);
  SourceRegistration moved(std::move(reg));
  EXPECT_FALSE(reg.active());
  EXPECT_TRUE(moved.active());
  moved.release();
  EXPECT_EQ(m->registeredSources(), 0u);
  delete m;
  // The next machine starts with none, and the old source is never pumped.
  FakeMachine next;
  EXPECT_EQ(next.registeredSources(), 0u);
  src.pumps = 0;
  delay(500);
  EXPECT_EQ(src.pumps, 0);
}

TEST(EventsDeathTest, AMachineGoingWithASourceStillRegisteredFailsLoudly) {
  EXPECT_DEATH(
      {
        TimedSource src({});
        auto* m = new FakeMachine;
        src.now_ = [m] { return m->now(); };
        new SourceRegistration(*m, src);  // never released: the fault checked for
        delete m;
      },
      "still registered");
}

// A source that asks to be looked at every 5 ms (a polled modem line) is
// pumped then, even while the program waits only for a key.
TEST(Events, ASourcesOwnWakeUpTimeIsHonoured) {
  FakeMachine m;
  struct Poller : EventSource {
    FakeMachine* m;
    int64_t next = 5;
    std::vector<int64_t> seen;
    bool pump() override {
      if (m->now() >= next) {
        seen.push_back(m->now());
        next = m->now() + 5;
      }
      return false;
    }
    bool ready() const override { return false; }
    int64_t wakeAt() const override { return next; }
  } p;
  p.m = &m;
  SourceRegistration reg(m, p);
  m.keysAt(20, {'x'});
  EXPECT_EQ(getch(), 'x');
  EXPECT_EQ(p.seen, (std::vector<int64_t>{5, 10, 15, 20}));
}

}  // namespace
