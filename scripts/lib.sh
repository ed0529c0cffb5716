# Shared by run.sh and test.sh, sourced from the checkout's root.

# Folders the scripts make in the checkout (and that runs as root used to leave owned by root).
generated_folders=(build web/node_modules web/dist tests/e2e/node_modules)

# Installs what is missing: the one step that needs root (install-deps.sh asks through sudo when
# it must). Under sudo the rest runs as the user who asked, since the build folders, the program
# and its data folder are theirs: the calling script starts again as that user, with their HOME
# and their session's runtime folder and bus.
#   install_packages_then_run_as_user <script> [args…]
install_packages_then_run_as_user() {
  ./scripts/install-deps.sh
  if [ "$(id -u)" -ne 0 ]; then
    check_generated_folders_are_ours
    return
  fi
  if [ -z "${SUDO_USER:-}" ] || [ "$SUDO_USER" = root ]; then
    return
  fi
  hand_back_generated_folders
  local uid runtime
  uid=$(id -u "$SUDO_USER")
  runtime=/run/user/$uid
  local session=(-u XDG_RUNTIME_DIR -u DBUS_SESSION_BUS_ADDRESS)
  if [ -d "$runtime" ]; then
    session+=("XDG_RUNTIME_DIR=$runtime")
    [ -S "$runtime/bus" ] && session+=("DBUS_SESSION_BUS_ADDRESS=unix:path=$runtime/bus")
  fi
  exec runuser -u "$SUDO_USER" -- env "${session[@]}" "$@"
}

# An earlier run as root left root's folders in the user's checkout; under sudo they go back to
# the checkout's owner so the user's own runs can write them.
hand_back_generated_folders() {
  [ "$(stat -c %u .)" = "$(id -u "$SUDO_USER")" ] || return 0
  local folder
  for folder in "${generated_folders[@]}"; do
    if [ -e "$folder" ] && [ -n "$(find "$folder" -uid 0 -print -quit)" ]; then
      chown -R -h "$SUDO_USER:" "$folder"
    fi
  done
}

check_generated_folders_are_ours() {
  local folder foreign=()
  for folder in "${generated_folders[@]}"; do
    if [ -e "$folder" ] && [ -n "$(find "$folder" ! -uid "$(id -u)" -print -quit 2>/dev/null)" ]; then
      foreign+=("$folder")
    fi
  done
  [ "${#foreign[@]}" -eq 0 ] && return 0
  {
    echo "These folders belong to another user (an earlier run as root): ${foreign[*]}"
    echo "Give them back, then start again:"
    echo "  sudo chown -R $(id -un): ${foreign[*]}"
  } >&2
  exit 1
}

# The program's one build configuration. run.sh builds it to use; test.sh builds the same with
# --automation accepted, so the end-to-end tests and benchmarks run what users run.
#   configure_program <build folder> [cmake options…]
configure_program() {
  local folder=$1
  shift
  cmake -S . -B "$folder" -G Ninja -DCMAKE_BUILD_TYPE=Release "$@"
}

# The page packages, installed again only when the lockfile differs from the one of the last
# install, whose hash is kept inside the installed folder (a fresh `npm ci` empties it).
install_pages_if_lockfile_changed() {
  local stamp=web/node_modules/.norvala-lockfile-sha256 wanted
  wanted=$(sha256sum web/package-lock.json | cut -d' ' -f1)
  [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$wanted" ] && return 0
  (cd web && npm ci --no-audit --no-fund)
  echo "$wanted" >"$stamp"
}

# The pages, built again only when a file of web/ (sources, entries, configuration, lockfile)
# differs from the last build's. The stamp stays out of web/dist, which is embedded whole.
build_pages_if_sources_changed() {
  local stamp=web/node_modules/.norvala-pages-sha256 wanted
  wanted=$(pages_sources_sha256)
  [ -f web/dist/index.html ] && [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$wanted" ] && return 0
  (cd web && npm run build)
  echo "$wanted" >"$stamp"
}

pages_sources_sha256() {
  (cd web && find . \( -path ./node_modules -o -path ./dist \) -prune -o -type f -print0 |
    LC_ALL=C sort -z | xargs -0 sha256sum | sha256sum | cut -d' ' -f1)
}
