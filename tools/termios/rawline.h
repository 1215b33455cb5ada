// The raw serial line of the standalone tools (the simulators, the PC
// receiver, the pty bridge): bytes through unchanged, no echo, no line
// editing, no flow control, a read that waits for one byte.
#pragma once

#include <termios.h>

// The termios code of a line rate, B0 when it is not one of 1200 to 115200.
speed_t lineSpeed(long baud);

// t made raw, with the framing (7 or 8 data bits, parity 'N', 'E' or 'O',
// 1 or 2 stop bits) and, when it is a known rate, the speed.
void makeRawLine(termios& t, long baud, int dataBits = 8, char parity = 'N', int stopBits = 1);

// The line of fd made raw as it is (a pty end: no framing, no speed).
bool makeRawPty(int fd);

// The speed of fd's line set to baud and read back: a tcsetattr that
// succeeds when any one change took is no proof.
bool setLineSpeed(int fd, long baud);
