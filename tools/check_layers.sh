#!/usr/bin/env bash
# The layers of the logger and the seam to the system, checked on what the
# compiler made of the code rather than on how the code is spelt.
#
#   check_layers.sh --src SRC_DIR [--tools TOOLS_DIR] [OBJECT ...]
#
# 1. Calls.  Every object outside the platform layer (and outside the
#    variant entry) is read with nm: an undefined reference to a C library
#    or system call for files, time, sleep, the environment, the terminal,
#    poll, read/write/open or ioctl fails the check, however the source
#    spelt it (fopen, std::fopen, ::read, a macro ...).  The message names
#    the platform call to use.  An object's layer is the folder after the
#    last "/src/" of its path (CMake keeps the source path in it).
# 2. Includes.  Every source under SRC_DIR includes only its own layer or
#    the layers below it: platform < core < ui < the subsystems, each of
#    its own rank (datafile < files < setup < serial < display < logging <
#    transfer < shell) < variants, as CMakeLists.txt builds them.  The real
#    and the fake backend and platform_internal.h are the platform's own;
#    only the variant entry installs a backend.
# 3. Tools.  The standalone programs under TOOLS_DIR are not the logger:
#    of its sources they may include only the platform's public headers
#    (never platform_internal.h or the fake machine, nor core, ui, the
#    subsystems or the variant entry).
#
# Exit status 0 when everything holds, 1 with one line per fault.
set -u

src=""
tools=""
objects=()
while [ $# -gt 0 ]; do
  case "$1" in
    --src) src=$2; shift 2 ;;
    --tools) tools=$2; shift 2 ;;
    *) objects+=("$1"); shift ;;
  esac
done

faults=0
fault() {
  echo "$1"
  faults=$((faults + 1))
}

# ---- 1. Calls --------------------------------------------------------------

# name|what to use instead.  C names match exactly; names with "::" match
# any demangled symbol that starts with them.
read -r -d '' FORBIDDEN <<'EOF'
fopen|dosfopen (platform/dos.h)
fopen64|dosfopen (platform/dos.h)
freopen|dosfopen (platform/dos.h)
freopen64|dosfopen (platform/dos.h)
fdopen|dosfopen (platform/dos.h)
tmpfile|dosfopen (platform/dos.h)
tmpfile64|dosfopen (platform/dos.h)
tmpnam|dosfopen (platform/dos.h)
mkstemp|dosfopen (platform/dos.h)
mkstemp64|dosfopen (platform/dos.h)
mkdtemp|dosfopen (platform/dos.h)
remove|dosremove (platform/dos.h)
unlink|dosremove (platform/dos.h)
unlinkat|dosremove (platform/dos.h)
rename|the platform's file calls (platform/dos.h)
renameat|the platform's file calls (platform/dos.h)
rmdir|the platform's file calls (platform/dos.h)
mkdir|the platform's file calls (platform/dos.h)
chdir|the platform's file calls (platform/dos.h)
getcwd|dosgetcwd (platform/dos.h)
realpath|dosgetcwd / dosName (platform/dos.h)
opendir|findfirst / findnext (platform/dos.h)
fdopendir|findfirst / findnext (platform/dos.h)
readdir|findfirst / findnext (platform/dos.h)
readdir64|findfirst / findnext (platform/dos.h)
scandir|findfirst / findnext (platform/dos.h)
glob|findfirst / findnext (platform/dos.h)
stat|findfirst / dosfilesize (platform/dos.h)
stat64|findfirst / dosfilesize (platform/dos.h)
lstat|findfirst / dosfilesize (platform/dos.h)
fstat|findfirst / dosfilesize (platform/dos.h)
statx|findfirst / dosfilesize (platform/dos.h)
__xstat|findfirst / dosfilesize (platform/dos.h)
__lxstat|findfirst / dosfilesize (platform/dos.h)
__fxstat|findfirst / dosfilesize (platform/dos.h)
access|findfirst (platform/dos.h)
faccessat|findfirst (platform/dos.h)
truncate|the platform's file calls (platform/dos.h)
statvfs|getdfree / dosfreebytes (platform/dos.h)
statfs|getdfree / dosfreebytes (platform/dos.h)
std::filesystem::|the platform's file calls (platform/dos.h)
std::basic_ifstream|dosfopen (platform/dos.h)
std::basic_ofstream|dosfopen (platform/dos.h)
std::basic_fstream|dosfopen (platform/dos.h)
std::basic_filebuf|dosfopen (platform/dos.h)
open|dosfopen (platform/dos.h) or the serial kit (platform/serialkit.h)
open64|dosfopen (platform/dos.h) or the serial kit (platform/serialkit.h)
openat|dosfopen (platform/dos.h) or the serial kit (platform/serialkit.h)
openat64|dosfopen (platform/dos.h) or the serial kit (platform/serialkit.h)
__open_2|dosfopen (platform/dos.h) or the serial kit (platform/serialkit.h)
__open64_2|dosfopen (platform/dos.h) or the serial kit (platform/serialkit.h)
creat|dosfopen (platform/dos.h)
close|the serial kit (platform/serialkit.h) or fclose on a dosfopen file
read|getch (platform/console.h) or the serial kit (platform/serialkit.h)
__read_chk|getch (platform/console.h) or the serial kit (platform/serialkit.h)
pread|the serial kit (platform/serialkit.h)
pread64|the serial kit (platform/serialkit.h)
readv|the serial kit (platform/serialkit.h)
write|cprintf (platform/console.h) or the serial kit (platform/serialkit.h)
pwrite|the serial kit (platform/serialkit.h)
pwrite64|the serial kit (platform/serialkit.h)
writev|the serial kit (platform/serialkit.h)
lseek|fseek on a dosfopen file (platform/dos.h)
lseek64|fseek on a dosfopen file (platform/dos.h)
fcntl|the serial kit (platform/serialkit.h)
fcntl64|the serial kit (platform/serialkit.h)
dup|the platform layer
dup2|the platform layer
pipe|the platform layer
pipe2|the platform layer
ioctl|the serial kit (platform/serialkit.h) or int86 (platform/dos.h)
poll|waitEvent / waitKey (platform/events.h)
ppoll|waitEvent / waitKey (platform/events.h)
__poll_chk|waitEvent / waitKey (platform/events.h)
select|waitEvent / waitKey (platform/events.h)
pselect|waitEvent / waitKey (platform/events.h)
epoll_create|waitEvent / waitKey (platform/events.h)
epoll_create1|waitEvent / waitKey (platform/events.h)
epoll_wait|waitEvent / waitKey (platform/events.h)
epoll_ctl|waitEvent / waitKey (platform/events.h)
sleep|delay (platform/dos.h) or waitEvent (platform/events.h)
usleep|delay (platform/dos.h) or waitEvent (platform/events.h)
nanosleep|delay (platform/dos.h) or waitEvent (platform/events.h)
clock_nanosleep|delay (platform/dos.h) or waitEvent (platform/events.h)
pause|waitEvent (platform/events.h)
alarm|waitEvent with a deadline (platform/events.h)
sched_yield|waitEvent (platform/events.h)
std::this_thread::|delay (platform/dos.h) or waitEvent (platform/events.h)
time|gettime / getdate (platform/dos.h)
clock|clock_ms (platform/dos.h)
clock_gettime|clock_ms / gettime (platform/dos.h)
clock_settime|settime / setdate (platform/dos.h)
gettimeofday|gettime (platform/dos.h)
settimeofday|settime / setdate (platform/dos.h)
adjtimex|settime / setdate (platform/dos.h)
ftime|gettime (platform/dos.h)
times|clock_ms (platform/dos.h)
localtime|gettime / getdate (platform/dos.h)
localtime_r|gettime / getdate (platform/dos.h)
gmtime|gettime / getdate (platform/dos.h)
gmtime_r|gettime / getdate (platform/dos.h)
mktime|gettime / getdate (platform/dos.h)
timegm|gettime / getdate (platform/dos.h)
ctime|gettime and CzasString (platform/dos.h, ui/editors.h)
ctime_r|gettime and CzasString (platform/dos.h, ui/editors.h)
asctime|gettime and CzasString (platform/dos.h, ui/editors.h)
asctime_r|gettime and CzasString (platform/dos.h, ui/editors.h)
strftime|gettime / getdate (platform/dos.h)
tzset|gettime / getdate (platform/dos.h)
timezone|gettime / getdate (platform/dos.h)
daylight|gettime / getdate (platform/dos.h)
tzname|gettime / getdate (platform/dos.h)
std::chrono::_V2::system_clock::now|gettime / getdate (platform/dos.h)
std::chrono::_V2::steady_clock::now|clock_ms (platform/dos.h)
getenv|the platform layer (it reads the environment)
secure_getenv|the platform layer (it reads the environment)
setenv|the platform layer (it reads the environment)
unsetenv|the platform layer (it reads the environment)
putenv|the platform layer (it reads the environment)
clearenv|the platform layer (it reads the environment)
environ|the platform layer (it reads the environment)
__environ|the platform layer (it reads the environment)
system|the platform layer
popen|the platform layer
fork|the platform layer
execv|the platform layer
execvp|the platform layer
execl|the platform layer
execlp|the platform layer
stdin|getch / kbhit (platform/console.h)
stdout|cprintf (platform/console.h)
stderr|the message boxes of the screens; the variant entry reports at exit
std::cin|getch / kbhit (platform/console.h)
std::cout|cprintf (platform/console.h)
std::cerr|the message boxes of the screens; the variant entry reports at exit
std::clog|the message boxes of the screens; the variant entry reports at exit
printf|cprintf (platform/console.h)
vprintf|cprintf (platform/console.h)
__printf_chk|cprintf (platform/console.h)
__vprintf_chk|cprintf (platform/console.h)
puts|cputs (platform/console.h)
putchar|putch (platform/console.h)
putchar_unlocked|putch (platform/console.h)
getchar|getch (platform/console.h)
getchar_unlocked|getch (platform/console.h)
gets|getch (platform/console.h)
scanf|getch and the field editors (platform/console.h, ui/editors.h)
__isoc99_scanf|getch and the field editors (platform/console.h, ui/editors.h)
__isoc23_scanf|getch and the field editors (platform/console.h, ui/editors.h)
vscanf|getch and the field editors (platform/console.h, ui/editors.h)
__isoc99_vscanf|getch and the field editors (platform/console.h, ui/editors.h)
perror|the message boxes of the screens
isatty|the platform layer (console.h)
ttyname|the platform layer (console.h)
tcgetattr|the console (platform/console.h) or the serial kit (platform/serialkit.h)
tcsetattr|the console (platform/console.h) or the serial kit (platform/serialkit.h)
tcflush|the serial kit (platform/serialkit.h)
tcdrain|the serial kit (platform/serialkit.h)
tcsendbreak|the serial kit (platform/serialkit.h)
cfsetispeed|the serial kit (platform/serialkit.h)
cfsetospeed|the serial kit (platform/serialkit.h)
cfsetspeed|the serial kit (platform/serialkit.h)
cfmakeraw|the serial kit (platform/serialkit.h)
initscr|the console (platform/console.h)
newterm|the console (platform/console.h)
endwin|the console (platform/console.h)
wgetch|getch (platform/console.h)
wget_wch|getch (platform/console.h)
signal|the platform layer (TerminationRequested, platform/machine.h)
sigaction|the platform layer (TerminationRequested, platform/machine.h)
raise|the platform layer (TerminationRequested, platform/machine.h)
kill|the platform layer (TerminationRequested, platform/machine.h)
EOF

declare -A useFor=()
prefixes=()
while IFS='|' read -r name use; do
  [ -n "$name" ] || continue
  useFor[$name]=$use
  case "$name" in *::*) prefixes+=("$name") ;; esac
done <<<"$FORBIDDEN"

# The layer of a path: the folder after its last "src/".
layerOf() {
  local p=/$1
  p=${p##*/src/}
  [ "$p" = "/$1" ] && { echo ""; return; }
  echo "${p%%/*}"
}

for obj in "${objects[@]}"; do
  layer=$(layerOf "$obj")
  case "$layer" in
    platform | variants | "") continue ;;
  esac
  source=src/${obj##*/src/}
  source=${source%.o}
  if ! syms=$(nm -u -C "$obj" 2>&1); then
    fault "$source: cannot be read ($syms)"
    continue
  fi
  while read -r _ sym; do
    [ -n "$sym" ] || continue
    # Versioned references (fopen@GLIBC_2.2.5) in objects linked already.
    base=${sym%%@*}
    use=""
    if [[ -v useFor[$base] ]]; then
      use=${useFor[$base]}
    else
      for p in "${prefixes[@]}"; do
        if [[ $base == "$p"* ]]; then
          use=${useFor[$p]}
          base=$p
          break
        fi
      done
    fi
    [ -n "$use" ] && fault "$source: calls $base, which only the platform layer may call: use $use"
  done <<<"$syms"
done

# ---- 2. Includes -----------------------------------------------------------

# Rank of a layer; a file may include files of its own rank or below.
rankOf() {
  case "$1" in
    platform) echo 0 ;;
    core) echo 1 ;;
    ui) echo 2 ;;
    datafile) echo 3 ;;
    files) echo 4 ;;
    setup) echo 5 ;;
    serial) echo 6 ;;
    display) echo 7 ;;
    logging) echo 8 ;;
    transfer) echo 9 ;;
    shell) echo 10 ;;
    variants) echo 11 ;;
    *) echo "" ;;
  esac
}

if [ -n "$src" ]; then
  root=$(cd "$src" && pwd) || exit 2
  while IFS= read -r -d '' file; do
    rel=${file#"$root"/}
    from=${rel%%/*}
    fromRank=$(rankOf "$from")
    [ -n "$fromRank" ] || continue
    dir=$(dirname "$file")
    while IFS= read -r line; do
      num=${line%%:*}
      inc=${line#*:}
      inc=${inc#*[\"<]}
      inc=${inc%%[\">]*}
      # Relative to the including file first, then to src/.
      if [ -e "$dir/$inc" ]; then
        target=$(realpath -m "$dir/$inc")
      elif [ -e "$root/$inc" ]; then
        target=$(realpath -m "$root/$inc")
      else
        continue  # a system header
      fi
      case "$target" in "$root"/*) ;; *) continue ;; esac
      to=${target#"$root"/}
      toLayer=${to%%/*}
      toRank=$(rankOf "$toLayer")
      [ -n "$toRank" ] || continue
      if [ "$toRank" -gt "$fromRank" ]; then
        fault "src/$rel:$num: includes $to, a layer above its own ($from may include only platform < core < ui < datafile < files < setup < serial < display < logging < transfer < shell < variants up to its own)"
        continue
      fi
      # The backends and the platform's shared internals stay inside it;
      # the variant entry alone installs the real machine.
      if [ "$from" != platform ]; then
        case "$to" in
          platform/platform_internal.h | platform/fake/*)
            fault "src/$rel:$num: includes $to, which belongs to the platform layer alone" ;;
          platform/tty/*)
            [ "$from" = variants ] ||
              fault "src/$rel:$num: includes $to, which belongs to the platform layer alone" ;;
        esac
      fi
    done < <(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*["<]' "$file")
  done < <(find "$root" -type f \( -name '*.cpp' -o -name '*.h' \) -print0 | sort -z)
fi

# ---- 3. Tools ---------------------------------------------------------------

if [ -n "$tools" ] && [ -n "$src" ]; then
  root=$(cd "$src" && pwd) || exit 2
  troot=$(cd "$tools" && pwd) || exit 2
  while IFS= read -r -d '' file; do
    rel=tools/${file#"$troot"/}
    dir=$(dirname "$file")
    while IFS= read -r line; do
      num=${line%%:*}
      inc=${line#*:}
      inc=${inc#*[\"<]}
      inc=${inc%%[\">]*}
      [ -e "$dir/$inc" ] && target=$(realpath -m "$dir/$inc") || target=$(realpath -m "$root/$inc")
      case "$target" in "$root"/*) ;; *) continue ;; esac
      [ -e "$target" ] || continue
      to=${target#"$root"/}
      case "$to" in
        platform/platform_internal.h | platform/fake/*) ;;
        platform/*) continue ;;
      esac
      fault "$rel:$num: includes $to: a standalone tool is not the logger and may include only the platform's public headers"
    done < <(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*["<]' "$file")
  done < <(find "$troot" -type f \( -name '*.cpp' -o -name '*.h' \) -print0 | sort -z)
fi

if [ "$faults" -gt 0 ]; then
  echo "$faults fault(s) in the layers: the logger reaches the system only through src/platform"
  exit 1
fi
echo "layers and seam clean (${#objects[@]} objects)"
