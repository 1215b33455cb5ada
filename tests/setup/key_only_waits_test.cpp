// Screens that wait only for keys must neither spin nor stop the ports
// filling while a port holds unread bytes (a run's New Line Menu is opened
// with the instrument still sending).
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/state.h"
#include "platform/console.h"
#include "platform/events.h"
#include "setup/gpssetup.h"
#include "setup/loggersetup.h"
#include "setup/surveysetup.h"
#include "shell/program.h"
#include "support/logger_machine.h"
#include "ui/editors.h"

namespace {

// A port that always holds unread bytes nobody reads, and counts its pumps.
struct AlwaysReady : EventSource {
  int pumps = 0;
  bool pump() override {
    pumps++;
    return false;
  }
  bool ready() const override { return true; }
};

TEST(KeyOnlyWaits, EachScreenReturnsOnItsKeyWhileASourceHoldsBytes) {
  char text[32] = "2.5";
  struct Case {
    const char* name;
    Key key;
    std::function<void()> run;
  } cases[] = {
      {"string editor", enter, [&] { EXPECT_EQ(EditString(text, 5, 10, 0, 3), 3); }},
      {"GPS port setup", f2, [] { gpsportsetup(); }},
      {"logger setup", f2, [] { setupLoggerTable(); }},
      {"new line menu", f2, [] { setupSurveyTable(-1); }},
      {"survey setup", f2, [] { setupSurveyTable(0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoggerMachine m("KV40pro");
    Pro4000_AutoPanOff();
    AlwaysReady port;
    SourceRegistration reg(m, port);
    m.keysAt(3000, {c.key});
    try {
      c.run();
    } catch (const BusyLoop& b) {
      ADD_FAILURE() << "busy loop: " << b.where;
    } catch (const ScriptExhausted&) {
      ADD_FAILURE() << "script exhausted";
    }
    EXPECT_EQ(m.now(), 3000) << "the screen did not wait for its key";
    EXPECT_TRUE(m.scriptDone());
    EXPECT_GT(port.pumps, 0) << "a key-only wait left the port unpumped";
  }
}

}  // namespace
