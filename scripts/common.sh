# Shared by the scripts: the repository's place and the build prerequisites.
# Sourced, not run.

REPO="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# The packages, read from scripts/packages (the one list, which README names too). The
# web page's xterm.js comes from npm (sysopcon/web/package-lock.json): any npm will do.
PACKAGES=()
while read -r package _; do
  case "$package" in '' | '#'*) continue ;; esac
  [ "$package" = npm ] && command -v npm >/dev/null 2>&1 && continue
  PACKAGES+=("$package")
done <"$REPO/scripts/packages"

# Installs the Debian packages that are missing when run as root; otherwise names them
# and fails. apt-get update runs only when something has to be installed.
ensure_packages() {
  local missing=() p
  for p in "${PACKAGES[@]}"; do
    dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "Missing packages: ${missing[*]}" >&2
    echo "Install them with: sudo apt-get install -y ${missing[*]}" >&2
    exit 1
  fi
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update </dev/null
  apt-get install -y --no-install-recommends "${missing[@]}" </dev/null
}

# Configures and builds into `dir` with the extra CMake arguments that follow.
build_into() {
  local dir="$1"
  shift
  cmake -S "$REPO" -B "$dir" -G Ninja "$@" </dev/null
  cmake --build "$dir" </dev/null
}

job_count() {
  nproc 2>/dev/null || echo 2
}
