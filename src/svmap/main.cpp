/*
 * Passes the command line to svmapMain and returns its exit status.
 */
#include <cstdio>

#include "map.h"

int main(int argc, char** argv) { return svmapMain(argc, argv, stdout, stderr); }
