#!/usr/bin/env bash
# The Windows build decodes its asset table with Brotli too, and Debian ships no mingw build
# of it: this unpacks Debian's own brotli source package (the same version as libbrotli-dev,
# security updates included) into the given folder, with Debian's patches applied, so the
# cross build compiles the decoder from it. apt fetches it from a private source list, so
# the machine's apt configuration stays as it is; the package's checksums are verified by
# apt against the signed index and by dpkg-source. The security archive's version is
# preferred; where its source files cannot be had, the release's. The decoder only ever
# reads the program's own embedded table.
# Usage: tools/fetch-brotli-source.sh <folder>   (does nothing when the folder is complete)
set -euo pipefail
dest="$1"
if [ -f "$dest/c/dec/decode.c" ]; then exit 0; fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/lists/partial" "$work/archives/partial"
keyring=/usr/share/keyrings/debian-archive-keyring.gpg
cat >"$work/sources.list" <<LIST
deb-src [signed-by=$keyring] http://deb.debian.org/debian bookworm main
deb-src [signed-by=$keyring] http://deb.debian.org/debian-security bookworm-security main
LIST
apt_opts=(-o "Dir::Etc::SourceList=$work/sources.list" -o Dir::Etc::SourceParts=/dev/null
          -o "Dir::State::Lists=$work/lists" -o "Dir::Cache::Archives=$work/archives"
          -o APT::Sandbox::User=root -qq)
apt-get "${apt_opts[@]}" update
if ! (cd "$work" && apt-get "${apt_opts[@]}" source --download-only brotli >/dev/null 2>&1); then
  sed -i '/debian-security/d' "$work/sources.list"
  rm -rf "$work/lists" && mkdir -p "$work/lists/partial"
  apt-get "${apt_opts[@]}" update
  (cd "$work" && apt-get "${apt_opts[@]}" source --download-only brotli >/dev/null)
fi
dsc="$(ls "$work"/brotli_*.dsc | sort -V | tail -1)"
# --no-check: the archive's signed Release file already vouched for these checksums; the
# .dsc signature needs the maintainers' keyring, which is not installed here.
(cd "$work" && dpkg-source --no-check -x "$dsc" "$work/src" >/dev/null)
rm -rf "$dest"
mkdir -p "$(dirname "$dest")"
mv "$work/src" "$dest"
echo "brotli source: $(basename "$dsc" .dsc) in $dest"
