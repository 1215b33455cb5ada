// Shared pieces of the fuzz targets that run a logging run on the fake
// machine: a stream of bytes cut into arrivals, and the check of the file
// the run leaves.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/fake/fake_machine.h"

// Schedules data as arrivals on port: each arrival is [gap][length][bytes],
// the gap (0..63 ms) after the one before, from firstMs.  Returns the time
// of the last arrival; the bytes as they go on the wire in *wire (if given).
int64_t scheduleArrivals(FakePort& port, const uint8_t* data, size_t size, int64_t firstMs,
                         std::string* wire = nullptr);

// "" when the file is whole 22-byte records, each ended by its line feed,
// GPS blocks closed by their time record; else what is wrong, and where.
std::string checkRecords(const std::string& file);

// "" when every reading record of the file holds a line that was sent
// whole: n characters from a "T" between two line ends of wire (its first
// character may be the record's index); else the record that does not.
// The first reading is not looked at: the start's flush may have cut the
// line it comes from.
std::string checkReadingsSent(const std::string& file, const std::string& wire, int n);

// One input of the line and NMEA targets, run on a fake machine of its
// own: "" when nothing was found, else the finding.  The unit tests run the
// inputs that found faults, in the order that found them.
std::string lineInput(const uint8_t* data, size_t size);
std::string nmeaInput(const uint8_t* data, size_t size);
