// The one wait of the system.  Every loop that has nothing to do blocks
// here, so the logger sleeps in poll() on the real machine and the fake one
// can jump its clock straight to the next event.
#include "platform/events.h"

#include <algorithm>
#include <vector>

#include "platform/machine.h"
#include "platform/platform_internal.h"

namespace {

std::vector<EventSource*> sources;

unsigned currentFlags(int64_t deadlineMs) {
  unsigned flags = 0;
  if (!keyQueue().empty()) flags |= EV_KEY;
  for (const EventSource* s : sources)
    if (s->ready()) {
      flags |= EV_SOURCE;
      break;
    }
  if (deadlineMs >= 0 && machine().monotonicMs() >= deadlineMs) flags |= EV_DEADLINE;
  return flags;
}

}  // namespace

unsigned waitEventFor(int64_t deadlineMs, unsigned wakeOn) {
  presentScreen();
  Machine& m = machine();
  m.pollKeys(keyQueue());
  unsigned flags = currentFlags(deadlineMs);
  if ((flags & wakeOn) || (flags & EV_DEADLINE)) return flags;
  if (wakeOn & EV_SOURCE) {
    m.wait(deadlineMs, sources);
  } else {
    // A source still holding unread data would end the backend's wait at
    // once, again and again; such a wait watches only the others.
    std::vector<EventSource*> quiet;
    for (EventSource* s : sources)
      if (!s->ready()) quiet.push_back(s);
    m.wait(deadlineMs, quiet);
  }
  m.pollKeys(keyQueue());
  return currentFlags(deadlineMs);
}

unsigned waitEvent(int64_t deadlineMs) { return waitEventFor(deadlineMs, EV_KEY | EV_SOURCE); }

void addEventSource(EventSource* s) {
  if (s && std::find(sources.begin(), sources.end(), s) == sources.end()) sources.push_back(s);
}

void removeEventSource(EventSource* s) {
  sources.erase(std::remove(sources.begin(), sources.end(), s), sources.end());
}
