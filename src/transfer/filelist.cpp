#include "transfer/filelist.h"

// not built yet: returns to the menu
int viewdeletefiles(int) {
  return 0;
}
