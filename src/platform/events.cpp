// The one wait of the system.  Every loop that has nothing to do blocks
// here, so the logger sleeps in poll() on the real machine and the fake one
// can jump its clock straight to the next event.
#include "platform/events.h"

#include <vector>

#include "platform/machine.h"
#include "platform/platform_internal.h"

namespace {

// A pump may end a registration (a port closing itself); walk a copy.
bool pumpAll(Machine& m) {
  bool traffic = false;
  // The copy's storage is kept for the next wait (a nested wait, should a
  // pump ever start one, finds none and makes its own).
  static std::vector<EventSource*> spare;
  std::vector<EventSource*> list;
  list.swap(spare);
  list.assign(m.sources().begin(), m.sources().end());
  for (EventSource* s : list)
    if (m.isRegistered(s) && s->error() == SOURCE_OK && s->pump()) traffic = true;
  spare.swap(list);
  return traffic;
}

unsigned currentFlags(Machine& m, int64_t deadlineMs, bool traffic) {
  unsigned flags = 0;
  if (!keyQueue().empty()) flags |= EV_KEY;
  if (traffic) flags |= EV_SOURCE | EV_TRAFFIC;
  for (const EventSource* s : m.sources())
    if (s->ready()) {
      flags |= EV_SOURCE;
      break;
    }
  if (deadlineMs >= 0 && m.monotonicMs() >= deadlineMs) flags |= EV_DEADLINE;
  return flags;
}

}  // namespace

unsigned waitEventFor(int64_t deadlineMs, unsigned wakeOn) {
  presentScreen();
  Machine& m = machine();
  m.pollKeys(keyQueue());
  bool traffic = pumpAll(m);
  unsigned flags = currentFlags(m, deadlineMs, traffic);
  if ((flags & wakeOn) || (flags & EV_DEADLINE)) return flags;
  // The backends end a wait for sources on traffic; unread data was looked
  // at above.
  traffic = m.wait(deadlineMs, (wakeOn & EV_TRAFFIC) ? (wakeOn | EV_SOURCE) : wakeOn);
  m.pollKeys(keyQueue());
  return currentFlags(m, deadlineMs, traffic);
}

unsigned waitEvent(int64_t deadlineMs) {
  return waitEventFor(deadlineMs, EV_KEY | EV_SOURCE);
}

unsigned waitKey(int64_t deadlineMs) {
  return waitEventFor(deadlineMs, EV_KEY);
}

void waitUntil(const std::function<bool()>& done, int64_t deadlineMs) {
  presentScreen();
  Machine& m = machine();
  pumpAll(m);
  // Traffic on another port ends a backend wait too; that is one turn of
  // this loop per arrival, never a spin.
  while (!done()) {
    if (deadlineMs >= 0 && m.monotonicMs() >= deadlineMs) return;
    m.wait(deadlineMs, EV_SOURCE);
    m.pollKeys(keyQueue());
  }
}
