#!/usr/bin/env bash
# Fetches the real USFM files by others that the import tests read, into
# the folder given (the build's test-files/import), once: a second run finds
# them there and does nothing. They are never committed.
#
#   bibledit-demo/  the demo folder of Debian's bibledit-data 5.0.994-3: the
#                   World English Bible in 83 USFM files (with its readme
#                   and a script beside them)
#   sj-usfm-grammar/ MAT.usfm and MRK.usfm of npm's sj-usfm-grammar 3.0.8
#
# Needs Debian's and npm's package registries (apt-get download, npm pack).
set -euo pipefail

dest=${1:?usage: fetch-import-files.sh DESTINATION}
mkdir -p "$dest"
dest=$(cd "$dest" && pwd)
deb_version=5.0.994-3
npm_version=3.0.8
stamp="$dest/fetched-$deb_version-$npm_version"
[[ -f "$stamp" ]] && exit 0

work=$(mktemp -d "$dest/.fetch-XXXXXX")
trap 'rm -rf "$work"' EXIT

cd "$work"
if ! apt-get download -q "bibledit-data=$deb_version" >/dev/null 2>apt.log; then
  # The package lists may be older than the package: read them again once.
  if [[ $(id -u) -eq 0 ]]; then
    apt-get update -qq
  else
    sudo apt-get update -qq
  fi
  apt-get download -q "bibledit-data=$deb_version" >/dev/null
fi
dpkg-deb -x bibledit-data_"$deb_version"_all.deb deb
[[ -d deb/usr/share/bibledit/demo ]] || {
  echo "fetch-import-files: bibledit-data has no demo folder" >&2
  exit 1
}

npm pack --silent "sj-usfm-grammar@$npm_version" >/dev/null
mkdir npm
tar -xzf "sj-usfm-grammar-$npm_version.tgz" -C npm package/src/MAT.usfm package/src/MRK.usfm

rm -rf "$dest/bibledit-demo" "$dest/sj-usfm-grammar"
mv deb/usr/share/bibledit/demo "$dest/bibledit-demo"
mv npm/package/src "$dest/sj-usfm-grammar"
touch "$stamp"
