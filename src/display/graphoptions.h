// The dialogs over the graphic display: a small box over the middle of the
// graph, the picture under it put back afterwards.
#pragma once

// choice: 0 New Scale, 1 Enter Comment, 2 New Station, 3 review and delete
// readings, 4 Available Memory, 5 OUT OF DISK SPACE, 6 Computer Battery.
// Results: 0 New Scale or New Station cancelled, and always for the
// review; 1 otherwise; -1 when a record could not be written to the data
// file (the caller ends the run as for a full disk).
int graphDisplayOptions(int choice);
