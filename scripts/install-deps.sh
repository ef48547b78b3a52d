#!/usr/bin/env bash
# Installs every Debian package the project builds, tests or runs with.
# Idempotent, and silent when everything is already present.
set -euo pipefail

PACKAGES=(
  # toolchain
  build-essential cmake ninja-build pkg-config git python3
  # Qt 6 (Core for the engine, Widgets for the wizard)
  qt6-base-dev qt6-base-dev-tools libgl-dev
  # tests
  libgtest-dev libgmock-dev
  # fuzz targets (clang with libFuzzer and its sanitizer runtimes; g++ brings its own for the
  # address, undefined-behaviour and thread sanitizer builds)
  clang libclang-rt-14-dev
  # network, crypto, archives, registry store
  libssl-dev openssl libcurl4-openssl-dev curl libzip-dev zlib1g-dev zip unzip libsqlite3-dev
  # XML documents
  libpugixml-dev
  # JSON objects that keep their pairs in order
  nlohmann-json3-dev
  # test peers and fixture tools; the PDF report is read back with pdfinfo and pdftotext
  vsftpd osslsigncode poppler-utils
  # network namespaces for the ICMP echo tests
  iproute2
  # the system's ping program, which sends the host check's echo for users who may open no ICMP
  # socket themselves; libcap2-bin lets its package give it the capability instead of setuid root
  iputils-ping libcap2-bin
  # Setup.dll for 32-bit Windows
  gcc-mingw-w64-i686 binutils-mingw-w64-i686
  # headless screenshots and the fonts the forms ask for
  xvfb xauth fonts-dejavu-core fonts-liberation fonts-noto-core
  # the X client library of the smoke test's window watcher (testing/xwindow)
  libxcb1-dev
  # the benchmarks' peak memory (/usr/bin/time) and bsdtar, which the extraction is measured against
  time libarchive-tools
  # the extraction's crash tests kill the extractor at chosen system calls
  strace
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "install-deps: missing packages: ${missing[*]} (run as root to install them)" >&2
  exit 1
fi
echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null

# The tests start vsftpd themselves on 127.0.0.1; the package's own service would serve FTP on
# every address of the machine, so it is switched off when the package was just installed.
for p in "${missing[@]}"; do
  if [ "$p" = vsftpd ]; then
    if command -v systemctl >/dev/null 2>&1 && [ -d /run/systemd/system ]; then
      systemctl disable --now vsftpd >/dev/null 2>&1 || true
    elif command -v service >/dev/null 2>&1; then
      service vsftpd stop >/dev/null 2>&1 || true
    fi
  fi
done
