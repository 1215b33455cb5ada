// The logger's end of the upload as a script on a pty master, for the
// receiver's tests: it answers as the field computer does, with its waits
// shortened, and can be told to misbehave.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

struct ScriptedFile {
  std::string name;
  std::string bytes;
  int64_t listedSize = -1;  // -1: the size of bytes
  long sendOnly = -1;       // -1: send listedSize bytes; else stop after this many
  bool flood = false;       // after its bytes, more and more of them (for 20 s at most)
};

struct ScriptedLogger {
  int loggerIndex = 1;  // L
  int failTrials = 0;   // trials that get no answer before one works
  bool silent = false;  // never answers the call
  std::vector<ScriptedFile> files;

  // What the receiver did, for the checks.
  int receiverIndex = 0;          // P
  std::vector<int> trialIndexes;  // the index of every trial
  std::vector<long> selections;   // every number asked for ("-1+" ends the session)
  std::atomic<bool> done{false};

  // Opens a pty; slavePath() is the receiver's port.
  ScriptedLogger();
  ~ScriptedLogger();
  const std::string& slavePath() const { return slave_; }
  void start();  // runs the script in a thread of its own
  void stop();
  // Waits (up to 10 s) for the session's end, then stops: the checks of
  // what the receiver did come after this.
  void finish();

 private:
  void run();
  int readByte(int64_t deadlineMs);
  void pause(int ms);
  void flush();
  void send(const std::string& s);
  void floodFor(int ms);
  int master_ = -1;
  int slaveFd_ = -1;
  std::string slave_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
};
