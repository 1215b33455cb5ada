// Where the exporter's outputs go, and how they are written there.
//
// A regular file, or a name that is not there yet, is written beside its
// place and renamed into it when complete, so a reader never sees half of
// it.  A FIFO or a character device (a pipe to another program, a
// terminal, /dev/null) is written into as it is: renaming over it would
// put a plain file in its place for every program that uses it.  A
// symbolic link is followed to what it names, as cp does: the user who
// linked the name meant that file, and replacing the link itself would
// leave the file the link named stale.  A link that names nothing, a
// folder, or anything else (a block device, a socket) is refused.
#pragma once

#include <cstdio>
#include <string>

enum OutputKind {
  OUTPUT_REFUSED,  // *why says why
  OUTPUT_BESIDE,   // written beside, renamed into place
  OUTPUT_STREAM,   // written into as it is
};

// What path is as an output: its kind and, with a link followed, the
// path the bytes are to end up at.
OutputKind outputTarget(const std::string& path, std::string* target, std::string* why);

struct OutputFile {
  std::string path;    // as the user named it, for the messages
  std::string target;  // where the bytes end up
  std::string tmp;     // the file beside; empty when written in place
  FILE* f = nullptr;

  // False with *why when the output cannot be written there.
  bool open(const std::string& name, std::string* why);
  // Flushed, synced and renamed into place; false with *why when not.
  bool commit(std::string* why);
  // Nothing of it left (a stream keeps what it already took).
  void abandon();
};

// A folder for outputs: made when it is not there; a link to a folder is
// followed.  False with *why for anything else.
bool outputFolder(const std::string& dir, std::string* why);
