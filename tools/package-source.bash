# Sourced by the scripts that fetch from the machine's Debian package source. The caller defines
# fail.
#
#   release_codename          this machine's release (bookworm, ...)
#   package_source CODENAME   the first URI that serves that release's main component, read from
#                             the one-line and the deb822 lists in /etc/apt

release_codename() {
  local codename
  codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
  [ -n "$codename" ] || fail "this machine's /etc/os-release names no release"
  echo "$codename"
}

package_source() {
  local codename=$1
  {
    cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null |
      awk -v suite="$codename" '$1 == "deb" {
        sub(/^deb[ \t]+(\[[^]]*\][ \t]+)?/, "")
        split($0, f)
        for (i = 3; i in f; i++) if (f[2] == suite && f[i] == "main") print f[1]
      }'
    cat /etc/apt/sources.list.d/*.sources 2>/dev/null |
      awk -v suite="$codename" '
        function flush() {
          if (types ~ /(^| )deb( |$)/ && (" " suites " ") ~ (" " suite " ") && (" " components " ") ~ / main /) {
            split(uris, u, " "); print u[1]
          }
          types = uris = suites = components = ""
        }
        /^[ \t]*$/ { flush(); next }
        /^[ \t]*#/ { next }
        { key = tolower($1); sub(/^[^:]*:[ \t]*/, "") }
        key == "types:" { types = $0 } key == "uris:" { uris = $0 }
        key == "suites:" { suites = $0 } key == "components:" { components = $0 }
        END { flush() }'
  } | awk 'NR == 1 { print } END { exit NR == 0 }' || fail "no package source for $codename main in /etc/apt/sources.list*"
}

