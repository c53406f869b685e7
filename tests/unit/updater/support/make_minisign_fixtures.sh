#!/bin/sh
# Real minisign keys and signatures for test programs that cannot run the minisign command
# themselves (the Windows build's tests under Wine): made on the build machine at build time.
#   make_minisign_fixtures.sh <minisign> <out-folder>
# The signed file's content is the one the minisign tests write.
set -eu
minisign=$1
out=$2
rm -rf "$out.tmp"
mkdir -p "$out.tmp"
cd "$out.tmp"
for key in release other; do
  "$minisign" -G -W -f -p "$key.pub" -s "$key.key" >/dev/null
done
{ printf '#!/bin/sh\necho an installer\n'; head -c 100000 /dev/zero | tr '\0' x; } >installer.run
"$minisign" -S -s release.key -m installer.run -x installer.run.release.minisig >/dev/null
"$minisign" -S -l -s release.key -m installer.run -x installer.run.release.legacy.minisig >/dev/null
"$minisign" -S -s other.key -m installer.run -x installer.run.other.minisig >/dev/null
cd ..
rm -rf "$out"
mv "$out.tmp" "$out"
