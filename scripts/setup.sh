#!/usr/bin/env bash
# Installs the Debian packages that building, testing, fuzzing and the
# benchmarks need, when any is missing. As root it uses apt-get; otherwise it
# prints the exact command to run and fails.
set -euo pipefail
cd "$(dirname "$0")/.."

# The npm packages of the tests, pinned, from each folder's lock file, when
# its node_modules is not what that file gives: the tests then need no
# network. clients/node: the Node.js package's dev dependencies (TypeScript,
# the type generator); testing/workflow-validator: the validator of
# .github/workflows/ (testing/macos_workflow_test.sh).
npm_packages() {
  local dir
  for dir in clients/node testing/workflow-validator; do
    cmp -s "$dir/package-lock.json" "$dir/node_modules/.orbelix-installed-lock" && continue
    echo "setup: npm ci in $dir" >&2
    (cd "$dir" && npm ci --no-audit --no-fund --loglevel=error </dev/null >/dev/null)
    cp "$dir/package-lock.json" "$dir/node_modules/.orbelix-installed-lock"
  done
}

# On a Mac: Homebrew's packages (Xcode's command-line tools bring the compiler).
if [ "$(uname -s)" = Darwin ]; then
  brew_packages=(cmake ninja googletest nlohmann-json shellcheck node)
  missing=()
  for p in ${brew_packages[@]+"${brew_packages[@]}"}; do
    brew list --versions "$p" >/dev/null || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] || brew install ${missing[@]+"${missing[@]}"}
  npm_packages
  exit 0
fi

packages=(
  cmake ninja-build g++ clang libclang-rt-14-dev binutils
  libgtest-dev libgmock-dev libbenchmark-dev
  nlohmann-json3-dev libicu-dev libsqlite3-dev sqlite3
  strace
)

# The revision that --version names is git's (a build without git says
# "unknown"); its test makes small repositories.
packages+=(git)

# scripts/lint-scripts.sh: shellcheck (besides a bash 3.2 check of our own).
packages+=(shellcheck)

# The example clients (examples/*.py) run on Python 3's standard library.
command -v python3 >/dev/null || packages+=(python3)
# The Node.js package (clients/node) and its tests: Node.js 18 or later and npm.
command -v node >/dev/null || packages+=(nodejs)
command -v npm >/dev/null || packages+=(npm)

# testing/protocol_schemas_test.py validates with Debian's JSON Schema
# validator, installed for /usr/bin/python3. (On a Mac nothing is installed:
# the test skips, saying why, unless a Python there can import jsonschema.)
packages+=(python3-jsonschema)

# scripts/apple-check.sh: LLVM's libc++ and a C library's headers for arm64.
packages+=(libc++-14-dev libc++abi-14-dev libc6-dev-arm64-cross)

missing=()
for p in ${packages[@]+"${packages[@]}"}; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  npm_packages
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "missing packages; install them with:" >&2
  echo "  sudo apt-get update && sudo apt-get install -y ${missing[*]+"${missing[*]}"}" >&2
  exit 1
fi

echo "setup: installing ${missing[*]+"${missing[*]}"}" >&2
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq </dev/null >/dev/null
apt-get install -y -qq --no-install-recommends ${missing[@]+"${missing[@]}"} </dev/null >/dev/null
npm_packages
