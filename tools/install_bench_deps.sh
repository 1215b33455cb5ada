#!/usr/bin/env bash
# Installs what the benchmarks need besides the build, when it is missing:
# picocom as the plain capture the logger is measured against, strace to
# count system calls, valgrind to count instructions, perf to see where an
# import's time goes (tmux comes with the build's own tools).
exec bash "$(dirname "$0")/install_deps.sh" picocom strace valgrind linux-perf
