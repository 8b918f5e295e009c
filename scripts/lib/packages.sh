# The Debian packages the project builds with, by what needs them. The libraries need only the
# compiler and CMake (with Ninja for the presets) and libxxhash (the journal's XXH3); the rest is
# for the parts that say so when it is missing.
KDX_PACKAGES_LIBRARIES=(cmake ninja-build g++ pkg-config libxxhash-dev)
KDX_PACKAGES_TOOL=(libcli11-dev nlohmann-json3-dev libsqlite3-dev)
KDX_PACKAGES_TESTS=(libgtest-dev libgmock-dev python3-pytest sqlite3)
KDX_PACKAGES_ADDRDEMO=(libfltk1.3-dev x11-utils)
KDX_PACKAGES_HEADLESS=(xvfb xdotool imagemagick)
KDX_PACKAGES_FUZZ=(clang libclang-rt-14-dev)
KDX_PACKAGES_BENCH=(libsqlite3-dev libdb5.3++-dev liblmdb-dev)
# What scripts/test builds and runs.
KDX_PACKAGES_CI=("${KDX_PACKAGES_LIBRARIES[@]}" "${KDX_PACKAGES_TOOL[@]}" "${KDX_PACKAGES_TESTS[@]}"
  "${KDX_PACKAGES_ADDRDEMO[@]}" "${KDX_PACKAGES_HEADLESS[@]}" "${KDX_PACKAGES_FUZZ[@]}")

# ensure_packages PACKAGE...: installs the Debian packages that are missing (as root, or through
# sudo).
ensure_packages() {
  local missing=() package
  for package in "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
      missing+=("$package")
  done
  ((${#missing[@]})) || return 0
  local sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -q
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -q "${missing[@]}"
}
