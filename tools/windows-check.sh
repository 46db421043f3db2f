#!/usr/bin/env bash
# Builds the Windows binaries (preset "windows") and proves them:
#   - every deliverable NAME.mxe64 exports exactly main and imports only the host's DLLs (for
#     ordo.savebang also the maker's two) and the system's;
#   - every name they (and the SDK's example jit.scalebias) import from MaxAPI.dll and jitlib.dll
#     is in the SDK's import library of that DLL and exported by ours;
#   - under wine, vepo.exe runs the demo on them and writes the same .jxf and .svg files, byte for
#     byte, as the Linux vepo does on the Linux deliverables, and runs the SDK's example through
#     the cases of the Linux suite.
#
#   tools/windows-check.sh            with our own import libraries, in build-windows/
#   tools/windows-check.sh SDK_DIR    with the SDK's (or VEPO_MAX_SDK_DIR set), in build-windows-sdk/
#
# The Linux reference is build/ (VEPO_LINUX_BUILD names another), brought up to date first.
set -euo pipefail
cd "$(dirname "$0")/.."

sdk_dir=${1:-${VEPO_MAX_SDK_DIR:-}}
linux_build=${VEPO_LINUX_BUILD:-build}
# Debian's wine64 keeps its launcher in its library folder, not on PATH.
wine=${WINE:-/usr/lib/wine/wine64}
objdump=x86_64-w64-mingw32-objdump

fail() {
  echo "windows-check: FAILED: $*" >&2
  exit 1
}
source tools/compare-demos.bash

if [ -n "$sdk_dir" ]; then
  [ -d "$sdk_dir/c74support" ] || fail "$sdk_dir is not the SDK base (no c74support folder)"
  sdk_dir=$(cd "$sdk_dir" && pwd)
  build=build-windows-sdk
else
  build=build-windows
fi
externals=$build/externals
started=$SECONDS

# ---- build -----------------------------------------------------------------------------------

if [ ! -f "$linux_build/CMakeCache.txt" ]; then
  cmake -S . -B "$linux_build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build "$linux_build" -j2 --target vepo externals
# The SDK directory is always given, empty for our own lists, so the environment cannot choose.
cmake --preset windows -B "$build" -DVEPO_MAX_SDK_DIR="$sdk_dir"
cmake --build "$build" -j2

# ---- exports and imports ---------------------------------------------------------------------

# The names in a module's export table, one a line.
exports_of() {
  "$objdump" -p "$1" | awk '/\[Ordinal\/Name Pointer\] Table/ { table = 1; next }
                             table && /^[ \t]*$/ { table = 0 }
                             table { sub(/^[ \t]*\[ *[0-9]+\] /, ""); print }'
}

imports_of() {
  "$objdump" -p "$1" | sed -n 's/^[ \t]*DLL Name: //p'
}

shopt -s nullglob
modules=("$externals"/*.mxe64)
[ ${#modules[@]} -eq 14 ] || fail "expected 14 deliverables in $externals, found ${#modules[@]}"
for module in "${modules[@]}"; do
  name=$(basename "$module" .mxe64)
  exported=$(exports_of "$module" | tr '\n' ' ')
  [ "$exported" = "main " ] || fail "$name exports '$exported', not only main"
  allowed="maxapi.dll jitlib.dll kernel32.dll msvcrt.dll"
  [ "$name" = ordo.savebang ] && allowed="$allowed pontramodular.dll pontrafoundation.dll"
  for dll in $(imports_of "$module"); do
    lower=${dll,,}
    case " $allowed " in
      *" $lower "*) ;;
      *) [[ $lower == api-ms-win-crt-* ]] || fail "$name imports $dll" ;;
    esac
  done
  echo "$name: exports main; imports $(imports_of "$module" | tr '\n' ' ')"
done

# ---- imports against the SDK's import libraries ---------------------------------------------

# Wine binds a missing import to a stub that fails only when called, so a run under wine proves
# nothing about imports: every name a module imports from the host's DLLs must be one that the
# SDK's import library of that DLL offers, and one that our stand-in's DLL exports.
sdk_libs=${sdk_dir:-../shared/max-sdk-base}
example=$build/sdk-example/jit.scalebias.mxe64

# The names a module imports from one DLL (matched without case), one a line.
imports_from() {
  "$objdump" -p "$1" | awk -v dll="${2,,}" '
    /^[ \t]*DLL Name: / { inside = (tolower($3) == dll); next }
    inside && /^\t[0-9a-f]+\t +[0-9]+ +[A-Za-z_]/ { print $3 }'
}

if [ -d "$sdk_libs/c74support" ]; then
  declare -A sdk_lib=([MaxAPI]=max-includes/x64/MaxAPI.lib [jitlib]=jit-includes/x64/jitlib.lib)
  checked=("${modules[@]}")
  [ -f "$example" ] && checked+=("$example")
  for dll in MaxAPI jitlib; do
    x86_64-w64-mingw32-nm "$sdk_libs/c74support/${sdk_lib[$dll]}" 2>/dev/null |
      sed -n 's/^.* I __imp_//p' | sort -u >"$build/$dll.sdk-names"
    exports_of "$build/bin/$dll.dll" | sort -u >"$build/$dll.our-names"
    for module in "${checked[@]}"; do
      name=$(basename "$module" .mxe64)
      imports_from "$module" "$dll.dll" | sort -u >"$build/$name.$dll.imports"
      missing=$(comm -23 "$build/$name.$dll.imports" "$build/$dll.sdk-names" | tr '\n' ' ')
      [ -z "$missing" ] || fail "$name imports from $dll.dll what the SDK's ${sdk_lib[$dll]} lacks: $missing"
      missing=$(comm -23 "$build/$name.$dll.imports" "$build/$dll.our-names" | tr '\n' ' ')
      [ -z "$missing" ] || fail "$name imports from $dll.dll what our $dll.dll does not export: $missing"
    done
  done
  echo "imports: ${#checked[@]} modules import from MaxAPI.dll and jitlib.dll only names the SDK's" \
    "import libraries and our DLLs both offer"
else
  echo "imports: not checked against the SDK's import libraries ($sdk_libs holds no SDK)"
fi

# ---- the demo, on Linux and under wine -------------------------------------------------------

[ -x "$wine" ] || fail "no wine launcher at $wine (install wine64, or set WINE)"
demo=$build/demo-check
rm -rf "$demo"
mkdir -p "$demo"

windows_path() {
  local absolute
  absolute=$(realpath -m "$1")
  echo "Z:${absolute//\//\\}"
}

"$linux_build/bin/vepo" demo "$demo/linux" >"$demo/linux.log" 2>&1 ||
  fail "the Linux demo failed: $(cat "$demo/linux.log")"
# One wine prefix serves both Windows builds; no .NET or HTML engine is wanted.
export WINEPREFIX=$PWD/build-windows/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$WINEPREFIX"
"$wine" "$build/bin/vepo.exe" --path "$(windows_path "$externals")" demo "$(windows_path "$demo/windows")" \
  >"$demo/windows.log" 2>&1 || fail "the demo under wine failed: $(cat "$demo/windows.log")"

compare_demos "$demo/linux" "$demo/windows" "Linux and Windows"

# ---- the SDK's example under wine -------------------------------------------------------------

# The cases the Linux suite runs on the example, with vepo.exe under wine doing the runs.
if [ -f "$example" ]; then
  cmake --build "$linux_build" -j2 --target test_sdk_example
  VEPO_TEST_VEPO="$wine $build/bin/vepo.exe --path '$(windows_path "$build/sdk-example")'" \
    "$linux_build/bin/test_sdk_example" --gtest_filter='SdkExample.*' --gtest_brief=1 \
    >"$demo/sdk-example.log" 2>&1 || fail "the SDK's example under wine: $(cat "$demo/sdk-example.log")"
  grep -q 'SKIPPED' "$demo/sdk-example.log" && fail "the SDK's example under wine was skipped"
  echo "the SDK's example jit.scalebias computes under wine what its source says"
else
  echo "the SDK's example is not built (../shared holds no SDK): not run under wine"
fi

echo "windows-check: $build passed: $compared_files_count demo files identical," \
  "$((SECONDS - started)) s"
