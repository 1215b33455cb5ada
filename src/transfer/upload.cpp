#include "transfer/upload.h"

// not built yet: returns to the menu
int upload_files() {
  return 0;
}
