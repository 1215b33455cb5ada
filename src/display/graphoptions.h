// The dialogs over the graphic display: a small box over the middle of the
// graph, the picture under it put back afterwards.
#pragma once

// The dialogs, by choice.
enum GraphDialog {
  DIALOG_NEW_SCALE = 0,
  DIALOG_COMMENT = 1,
  DIALOG_NEW_STATION = 2,
  DIALOG_DELETE = 3,  // review and delete the newest readings
  DIALOG_MEMORY = 4,
  DIALOG_DISK_FULL = 5,
  DIALOG_BATTERY = 6,
};
// How a dialog ended: cancelled (New Scale, New Station; the review always
// says so), done, or a record could not be written to the data file (the
// caller ends the run as for a full disk).
enum { DIALOG_CANCELLED = 0, DIALOG_DONE = 1, DIALOG_WRITE_FAILED = -1 };

// choice: a GraphDialog.
int graphDisplayOptions(int choice);
