#!/usr/bin/env bash
# Installs every Debian package that building, running and testing Norvala needs.
# Idempotent: packages already present are skipped, so a second run costs one dpkg query. Root is
# needed only when something is missing: as root it installs, otherwise it asks through sudo, and
# without sudo it names the packages and the command to run as root.
set -euo pipefail

packages=(
  # toolchain; mold links and ccache reuses objects across build folders and clones
  build-essential cmake ninja-build pkg-config git mold ccache
  # core libraries
  libsqlite3-dev libcurl4-openssl-dev libsodium-dev libfmt-dev nlohmann-json3-dev
  libglib2.0-dev libdtl-dev
  # documents: PDF text, ZIP packages
  libpoppler-cpp-dev libarchive-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev
  python3 bash ripgrep
  # the CPU hog the suites are proven green under
  stress-ng
  # PDF fixtures drawn in tests; the numpy peer of the knowledge-base benchmark
  libcairo2-dev python3-numpy
  # desktop shell; the HTTP server that hands local media to the web view, and the tests' servers
  libgtk-3-dev libwebkit2gtk-4.1-dev libdbusmenu-glib-dev libkeybinder-3.0-dev libcpp-httplib-dev
  # screen capture and text recognition (the tesseract program only for the benchmark)
  libx11-dev libxext-dev libgdk-pixbuf-2.0-dev libtesseract-dev libleptonica-dev
  # mouse and keyboard input, the window list
  libxtst-dev libxres-dev libxkbcommon-dev
  tesseract-ocr-eng tesseract-ocr-rus tesseract-ocr
  # the test X client, and the pages of text the recognition tests draw
  libcairo2-dev libfontconfig-dev fonts-dejavu-core
  # the fonts the pages name: the interface's letters, and the language names written in their own
  # scripts (Chinese, Japanese, Korean)
  fonts-dejavu-core fonts-wqy-microhei
  # end-to-end and page tests
  xvfb xauth openbox dbus dbus-x11 webkit2gtk-driver chromium x11-utils xdotool wmctrl xclip
  # the microphone of the web view: capture through GStreamer from PulseAudio
  pulseaudio pulseaudio-utils gstreamer1.0-pulseaudio
  libglib2.0-bin libx11-dev x11-xserver-utils
  # system volume, the system error log (journal files made by the tests without journald)
  libpulse-dev libsystemd-dev systemd-journal-remote
  # reading aloud in the interface's languages: speech-dispatcher with espeak-ng's voices
  libspeechd-dev speech-dispatcher speech-dispatcher-espeak-ng
  # the graphics adapters of the hardware inventory, named from the PCI id list
  libpci-dev pci.ids
  # pages
  nodejs npm
)

# One query for all of them: run.sh passes here on every start.
declare -A installed=()
while IFS=$'\t' read -r name status; do
  if [ "$status" = "install ok installed" ]; then installed[$name]=1; fi
done < <(dpkg-query -W -f='${Package}\t${Status}\n' "${packages[@]}" 2>/dev/null || true)
missing=()
for p in "${packages[@]}"; do
  [ -n "${installed[$p]:-}" ] || missing+=("$p")
done

# The machine's own Node.js may come from outside Debian; keep it when it is recent enough.
if [[ " ${missing[*]} " =~ \ (nodejs|npm)\  ]] && command -v node >/dev/null 2>&1 && command -v npm >/dev/null 2>&1; then
  node_major=$(node -p 'process.versions.node.split(".")[0]')
  if [ "$node_major" -ge 18 ]; then
    missing=("${missing[@]/nodejs}")
    missing=("${missing[@]/npm}")
  fi
fi
filtered=()
for p in "${missing[@]}"; do [ -n "$p" ] && filtered+=("$p"); done

if [ "${#filtered[@]}" -eq 0 ]; then
  echo "dependencies present"
  exit 0
fi

install_command="apt-get update && apt-get install -y --no-install-recommends ${filtered[*]}"
if [ "$(id -u)" -eq 0 ]; then
  echo "installing: ${filtered[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${filtered[@]}" >/dev/null
elif command -v sudo >/dev/null 2>&1 &&
  echo "installing as root through sudo: ${filtered[*]}" &&
  sudo apt-get update -qq &&
  sudo apt-get install -y -qq --no-install-recommends "${filtered[@]}" >/dev/null; then
  :
else
  {
    echo "These packages are missing: ${filtered[*]}"
    echo "Installing them needs root. Run this as root, then start again:"
    echo "  $install_command"
  } >&2
  exit 1
fi
echo "dependencies present"
