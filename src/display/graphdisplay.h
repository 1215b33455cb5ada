// The graphic profile display of a logging run: the plot frame, grid,
// scale labels and the texts around them, the read-out lines of every
// reading, the scrolled plot of every recorded reading, and the rebuild of
// the current survey line's curves from the data file.
//
// Pixels are those of the graphics library (platform/graphics.h); texts
// are console positions (column, row), which the video BIOS draws in 8x8
// cells on the same picture.
#pragma once

#include "datafile/decode.h"

// Geometry of the target (allegro): the frame lines, the newest plotted
// column.
int topDisplay();
int botDisplay();
int ixpen();

// The graphics mode of a run (CGA mode 4 on the Pro4000, 1 on the Allegro)
// opened, globalVisible 0; and closed again.
void openGraphics();
void closeGraphics();
// The two saved images (obraz, obraz1) freed at the end of a run.
void freeGraphImages();

// A text at a console position on the graphic screen, in NORMAL, cut at the
// screen's right edge: the video BIOS's screen is wider than the
// Pro4000's display and a text on the last row never scrolls the picture.
void graphText(int col, int row, const char* text);

// The fixed parts: frame lines, grid, scale labels, header and footer,
// then the command line of the run's state.  Does not clear the screen.
void graphScreen(int logg);
// The graphic command line of the run's state (the graphic half of
// loggCommand): the state word on row 1, the GPS field and the last row.
void graphCommand(int logg);

// The graphic branch of displayData, after its station step: the read-out
// lines of every reading and, for a recorded one, the plot.  startTag is
// startStationTag as it was before that step: 0 for the first reading
// after a line or station start, whose points start new curve pieces.
void graphReading(int logg, const ChannelValues& v, int startTag);
// The same with the slots of civh and ncivh (core/state.h).
void graphReading(int logg, float cht, float chb, int gain, char marker, char dip, int compcurr,
                  int startTag);
// The station label of row 2 as graphScreen writes it.
void graphStationLabel();
// A reading's station and its index at the station on row 2, each drawn
// only when it changed.
void graphStationFields();

// The curves of the current survey line rebuilt from the data file, newest
// reading at ixpen, right to left, after the screen was cleared.  Leaves the
// file position where it found it, and the live plot's state as if it had
// drawn those points itself: globalVisible 1 when anything was drawn, the
// newest point of each curve the one the next reading joins.
void redrawCurve();

// The scale of the plot: pixels per unit, the value's row (float, before it
// is cut to a pixel), and whether a row lies strictly between the frame
// lines.
float graphRow(float value);
bool rowInside(float row);
