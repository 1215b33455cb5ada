/*
 * Forks a child that takes the hold, answers y or n through one pipe, then blocks on a second
 * until killed or the parent's end closes.
 */
#include "support/other_logger.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/dos.h"

bool holdElsewhere(OtherLogger* other, const char* name) {
  int ready[2], stop[2];
  if (::pipe(ready) != 0) return false;
  if (::pipe(stop) != 0) return false;
  const pid_t pid = ::fork();
  if (pid < 0) return false;
  if (pid == 0) {
    ::close(stop[1]);
    const char ok = doslock(name) >= 0 ? 'y' : 'n';
    if (::write(ready[1], &ok, 1) != 1) ::_exit(1);
    char c;
    while (::read(stop[0], &c, 1) > 0) {
    }
    ::_exit(0);
  }
  ::close(ready[1]);
  ::close(stop[0]);
  char ok = 0;
  // A child that dies before answering gives end of file, hence false.
  const bool got = ::read(ready[0], &ok, 1) == 1 && ok == 'y';
  ::close(ready[0]);
  other->pid = pid;
  other->stop = stop[1];
  return got;
}

void letGo(OtherLogger* other) {
  // Makes a repeated call harmless: kill with pid -1 would signal every process it may.
  if (other->pid < 0) return;
  ::kill(other->pid, SIGKILL);
  int status = 0;
  ::waitpid(other->pid, &status, 0);
  ::close(other->stop);
  other->pid = -1;
  other->stop = -1;
}
