// Small survey data files for tests, written with the logger's own record
// writers (the run's shared state set as a logging run would set it).
//
//   SurveyFile f("F.R40");            // identifier, header, line "10" from 0 by 10
//   f.reading("T4-0123");             // a first reading at its station
//   f.reading("T4-0123", 2);          // the second reading of a station ('2')
//   f.comment("HELLO");  f.station(100);  f.line("11", 5, -2.5);  f.gps("$GPGGA,...");
//   f.deleteLast();                   // the deletion mark on the last reading or comment
//   f.close();
#pragma once

#include <string>

struct SurveyOptions {
  int mode = 0;  // 0 Auto, 1 Wheel, 2 Manual (the identifier's mode digit)
  int dipole = 0;
  int component = 2;
  int unit = 0;
  const char* line = "10";
  float start = 0.0f;
  float increment = 10.0f;
  int direction = 3;  // East
};

class SurveyFile {
 public:
  explicit SurveyFile(const char* name, const SurveyOptions& o = SurveyOptions());
  ~SurveyFile();
  void reading(const char* coded, int kind = 1);
  void comment(const char* text);
  void station(float s);
  void line(const char* name, float start, float increment);
  void gps(const char* sentence);
  void deleteLast();
  void close();

 private:
  bool open_ = false;
  int hund_ = 0;
};

// A KV40 reading of each coil configuration, as the instrument sends it.
extern const char* const kKV40Reading[6];

// Another logger's hold on a data file: an exclusive lock on an open file
// description of its own, as a second logger process holds it.  Taken when
// made (the file is created when missing), let go when destroyed.
class ForeignHold {
 public:
  explicit ForeignHold(const std::string& path);
  ~ForeignHold();
  ForeignHold(const ForeignHold&) = delete;
  ForeignHold& operator=(const ForeignHold&) = delete;
  bool taken() const { return taken_; }

 private:
  int fd_ = -1;
  bool taken_ = false;
};

// True when some open file description, this program's own included, holds
// a lock on the file at path that an exclusive lock would meet.
bool lockedAt(const std::string& path);
