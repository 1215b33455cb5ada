// The data file list: what 0 views a file, 1 deletes files.
#pragma once

int viewdeletefiles(int what);
