#!/usr/bin/env bash
# KV40pro --list-ports on a fake /dev and /sys (LOGGER_DEVICE_ROOT), laid
# out as the kernel and udev lay them out, with relative links: a USB
# adapter with its by-id name, a modem-class USB device, a real UART, a
# placeholder UART, a Bluetooth serial link, a virtual console and a pty.
set -u
BUILD=$(cd "${1:?usage: $0 <build dir>}" && pwd)
FAILURES=0
WORK=$(mktemp -d "${TMPDIR:-/tmp}/e2e.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
check() {
  local what=$1
  shift
  if "$@"; then echo "ok: $what"; else echo "FAIL: $what"; FAILURES=$((FAILURES + 1)); fi
}

R=$WORK/root
mkdir -p "$R/dev/serial/by-id" "$R/sys/class/tty"
usb=$R/sys/devices/pci0000:00/0000:00:14.0/usb1/1-2
tty_dev() {  # tty_dev NAME SYSFS-DEVICE-DIR (empty: virtual)
  mkdir -p "$R/sys/devices/virtual/tty/$1"
  ln -s "../../devices/virtual/tty/$1" "$R/sys/class/tty/$1"
  if [ -n "$2" ]; then
    mkdir -p "$2"
    ln -s "$(realpath --relative-to="$R/sys/devices/virtual/tty/$1" "$2")" \
      "$R/sys/devices/virtual/tty/$1/device"
  fi
  : >"$R/dev/$1"
}
mkdir -p "$usb"
printf '0403\n' >"$usb/idVendor"
printf '6001\n' >"$usb/idProduct"
printf 'FTDI\n' >"$usb/manufacturer"
printf 'FT232R USB UART\n' >"$usb/product"
tty_dev ttyUSB0 "$usb/1-2:1.0/ttyUSB0"
ln -s ../../ttyUSB0 "$R/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"
acm=$R/sys/devices/pci0000:00/0000:00:14.0/usb1/1-3
mkdir -p "$acm"
printf '1546\n' >"$acm/idVendor"
printf '01a8\n' >"$acm/idProduct"
tty_dev ttyACM0 "$acm/1-3:1.0"
ln -s ../../ttyACM0 "$R/dev/serial/by-id/usb-u-blox_GNSS_receiver-if00"
tty_dev ttyS0 "$R/sys/devices/pnp0/00:05"
echo 4 >"$R/sys/class/tty/ttyS0/type"
tty_dev ttyS1 "$R/sys/devices/platform/serial8250"
echo 0 >"$R/sys/class/tty/ttyS1/type"
tty_dev rfcomm0 ""
tty_dev tty1 ""
: >"$R/dev/ptmx"

out=$(LOGGER_DEVICE_ROOT=$R "$BUILD/KV40pro" --list-ports 2>&1)
status=$?
echo "$out"
check "status 0" test $status -eq 0
has() { grep -qF -- "$1" <<<"$out"; }
check "the USB adapter by its by-id name, with its device" \
  has "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0 -> /dev/ttyUSB0"
check "... its USB vendor and product" has "USB serial, USB id 0403:6001 FTDI FT232R USB UART"
check "the modem-class device, with the ids sysfs has" \
  has "/dev/serial/by-id/usb-u-blox_GNSS_receiver-if00 -> /dev/ttyACM0"
check "... vendor and product without names" has "USB id 1546:01a8"
check "the real UART" grep -qx '  /dev/ttyS0' <<<"$out"
check "the Bluetooth serial link" grep -qx '  /dev/rfcomm0' <<<"$out"
check "... said to be one" has "Bluetooth serial (RFCOMM)"
check "no placeholder UART" bash -c '! grep -q ttyS1 <<<"$1"' _ "$out"
check "no virtual console" bash -c '! grep -q "/dev/tty1" <<<"$1"' _ "$out"
check "whether each may be opened" test "$(grep -c 'you may open it\|not permitted' <<<"$out")" -eq 4

mkdir -p "$WORK/none/dev" "$WORK/none/sys/class/tty"
out=$(LOGGER_DEVICE_ROOT=$WORK/none "$BUILD/KV40pro" --list-ports 2>&1)
check "no device: said so" has "No serial device found"

if [ "$FAILURES" -gt 0 ]; then
  echo "$FAILURES check(s) failed"
  exit 1
fi
echo "all checks passed"
