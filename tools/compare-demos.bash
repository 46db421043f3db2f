# Sourced by the checks that run the demo in two ways: compares the .jxf, .svg and .png files of
# two demo folders byte for byte. The caller defines fail.
#
#   compare_demos REFERENCE OTHER "what the folders are"   sets compared_files_count

demo_files() {
  find "$1" -maxdepth 1 -type f \( -name '*.jxf' -o -name '*.svg' -o -name '*.png' \) -printf '%f\n' | sort
}

compare_demos() {
  local reference=$1 other=$2 between=$3
  local files
  files=$(demo_files "$reference")
  [ -n "$files" ] || fail "the demo in $reference wrote no .jxf, .svg or .png files"
  [ "$files" = "$(demo_files "$other")" ] ||
    fail "the demos wrote different files: $(diff <(echo "$files") <(demo_files "$other") | tr '\n' ' ')"
  local differing=() file
  for file in $files; do
    cmp -s "$reference/$file" "$other/$file" || differing+=("$file")
  done
  [ ${#differing[@]} -eq 0 ] || fail "these demo files differ between $between: ${differing[*]}"
  compared_files_count=$(echo "$files" | wc -l)
}
