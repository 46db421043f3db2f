#!/usr/bin/env bash
# Proves the README's two commands on a fresh machine: a minimal Debian root of this machine's
# release (debootstrap --variant=minbase, from the package source this machine uses) with only a
# compiler, CMake, git, python3 and the certificates; in it a clone of this checkout's commit
# with ../shared copied beside it, and there, under chroot, the README's command that builds and
# runs the demo, then the one that builds and runs the tests, as the README writes them. Fails
# when either fails or when the tests' command runs no test.
#
#   tools/fresh-machine-check.sh
#
# Needs root (debootstrap, chroot, mount) and debootstrap. The root is made anew in build-fresh/
# on every run and removed at the end, whatever the outcome; the logs stay in build-fresh/.
# What is not committed is not in the clone.
set -euo pipefail
cd "$(dirname "$0")/.."

fail() {
  echo "fresh-machine-check: FAILED: $*" >&2
  exit 1
}

source tools/package-source.bash

[ "$(id -u)" -eq 0 ] || fail "debootstrap, chroot and mount need root"
tools/setup fresh
[ -d ../shared ] || fail "no ../shared beside the checkout to copy"
started=$SECONDS

work=$PWD/build-fresh
root=$work/root
logs=$work/logs
checkout=/work/vepo

# ---- the README's two commands -----------------------------------------------------------------

# Its indented command lines that start with the set-up script: the demo's first, the tests' second.
mapfile -t commands < <(sed -n 's/^    \(tools\/setup && .*\)$/\1/p' README.md)
[ ${#commands[@]} -eq 2 ] ||
  fail "expected two commands starting with 'tools/setup && ' in README.md, found ${#commands[@]}"
[[ ${commands[0]} == *" demo"* ]] || fail "the README's first command does not run the demo: ${commands[0]}"
[[ ${commands[1]} == *ctest* ]] || fail "the README's second command does not run ctest: ${commands[1]}"

# ---- the root ----------------------------------------------------------------------------------

# The root's mounts, deepest first.
mounts_under_root() {
  awk -v root="$root" '$2 == root || index($2, root "/") == 1 { print $2 }' /proc/mounts | sort -r
}

clean_up() {
  local mount
  # A process of the run that is still ending can hold a mount for a moment.
  for mount in $(mounts_under_root); do
    umount "$mount" 2>/dev/null || { sleep 2 && umount "$mount"; } || umount --lazy "$mount" || true
  done
  if [ -n "$(mounts_under_root)" ]; then
    echo "fresh-machine-check: still mounted, so $root is left in place: $(mounts_under_root | tr '\n' ' ')" >&2
    return
  fi
  # Never across into another file system, should a mount have been missed.
  rm -rf --one-file-system "$root"
}
trap clean_up EXIT
trap 'exit 130' INT TERM HUP

codename=$(release_codename)
mirror=$(package_source "$codename")

clean_up
rm -rf "$logs"
mkdir -p "$root" "$logs"
step=$SECONDS
echo "fresh-machine-check: a minimal $codename root from $mirror in $root"
debootstrap --variant=minbase --include=build-essential,cmake,git,python3,ca-certificates \
  "$codename" "$root" "$mirror" >"$logs/debootstrap.log" 2>&1 ||
  fail "debootstrap: $(tail -n 20 "$logs/debootstrap.log")"
echo "fresh-machine-check: root made in $((SECONDS - step)) s"

git clone --quiet --no-hardlinks . "$root$checkout"
git -C "$root$checkout" checkout --quiet --detach "$(git rev-parse HEAD)"
cp -a ../shared "$root$checkout/../shared"

# /dev read-only, so that nothing inside can remove the machine's device files, with terminals of
# its own for the suite's check of the progress line.
mount -t proc proc "$root/proc"
mount --bind /dev "$root/dev"
mount -o remount,bind,ro "$root/dev"
mount -t devpts -o newinstance,ptmxmode=0666,mode=0620 devpts "$root/dev/pts"

# ---- the commands, inside the root -------------------------------------------------------------

run_inside() {
  local name=$1 command=$2
  local step=$SECONDS
  echo "fresh-machine-check: $name: $command"
  chroot "$root" /usr/bin/env -i HOME=/root LANG=C.UTF-8 TERM=dumb \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    /bin/bash -c "cd $checkout && $command" </dev/null >"$logs/$name.log" 2>&1 ||
    fail "the README's $name command failed in the fresh root: $(tail -n 40 "$logs/$name.log")"
  echo "fresh-machine-check: $name passed in $((SECONDS - step)) s"
}

run_inside demo "${commands[0]}"
run_inside tests "${commands[1]}"
summary=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests failed out of [0-9]+$' "$logs/tests.log" | tail -n 1)
[[ $summary =~ out\ of\ ([0-9]+)$ ]] && [ "${BASH_REMATCH[1]}" -gt 0 ] ||
  fail "the README's tests command ran no test: $(tail -n 10 "$logs/tests.log")"
skipped=$(grep -c -- '\*\*\*Skipped' "$logs/tests.log" || true)

echo "fresh-machine-check: passed: $summary ($skipped skipped), $((SECONDS - started)) s"
