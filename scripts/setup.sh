#!/usr/bin/env bash
# Installs the Debian packages that building and testing finiquito needs.
# Safe to run again: packages already present are left alone.
set -euo pipefail
packages=(g++ cmake ninja-build pkg-config sqlite3 libsqlite3-dev libsqlitecpp-dev libcli11-dev
          nlohmann-json3-dev libfmt-dev libgtest-dev libgmock-dev libbenchmark-dev
          libboost-locale-dev libicu-dev gettext libcairo2-dev libpango1.0-dev fonts-dejavu-core poppler-utils help2man clang-format
          libssl-dev libxxhash-dev postgresql-15 libpq-dev
          libcpp-httplib-dev openssl chromium chromium-driver python3-selenium
          python3-dev python3-pybind11 python3-setuptools python3-venv python3-pytest)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
fi
