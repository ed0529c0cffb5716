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
