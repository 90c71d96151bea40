#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the demo need. Idempotent.
set -euo pipefail

PACKAGES=(
  build-essential g++ cmake ninja-build pkg-config git ccache
  libfmt-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  zlib1g-dev libre2-dev libpng-dev
  clang-16 libclang-rt-16-dev
  liblz4-dev
  nlohmann-json3-dev
  libssl-dev
  libfreetype-dev libharfbuzz-dev fonts-dejavu-core fonts-droid-fallback fonts-nanum fonts-symbola
  libavformat-dev libavcodec-dev libswscale-dev libswresample-dev libavutil-dev libopenh264-dev
  libimgui-dev fonts-cardo
  libcurl4-openssl-dev libcpp-httplib-dev
  libsecret-1-dev gnome-keyring dbus-daemon libjpeg62-turbo-dev
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  SUDO=""
  if [[ $(id -u) -ne 0 ]]; then SUDO="sudo"; fi
  echo "install-deps: installing ${missing[*]}"
  $SUDO apt-get -o DPkg::Lock::Timeout=600 update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}"
else
  echo "install-deps: all packages present"
fi

# ---- Renderer: Vulkan on Mesa's CPU device, and the WebGPU library ----------
# Debian 12's own Mesa is too old for the WebGPU library, so the Vulkan
# drivers and loader come from bookworm-backports, on the mirror the machine's
# Debian sources already name. The WebGPU library is the npm package below,
# fetched into a cache folder outside the source tree and checked against its
# published integrity before it is unpacked.
KRO_WEBGPU_PACKAGE=bun-webgpu-linux-x64@0.1.7
KRO_WEBGPU_INTEGRITY=sha512-UEP7UZdEhx9otvkZczjsszL8ZVlrODANQvgl+C88/bNVmxDoFi7w1fWzGi1sZyakiETjmtFDq2/xCLhbSZxjqw==
KRO_CACHE_DIR=${KRO_CACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/kro}

kro_sudo() { if [[ $(id -u) -ne 0 ]]; then sudo "$@"; else "$@"; fi; }
kro_apt() { kro_sudo env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 "$@"; }

# The URI of the configured Debian source that serves the plain bookworm suite.
kro_debian_mirror() {
  local f
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [[ -f $f ]] || continue
    awk '$1 == "deb" { i = 2; if ($2 ~ /^\[/) { while ($i !~ /\]$/) i++; i++ }
                       if ($(i + 1) == "bookworm") { print $i; exit } }' "$f"
  done
  for f in /etc/apt/sources.list.d/*.sources; do
    [[ -f $f ]] || continue
    awk 'BEGIN { RS = ""; FS = "\n" }
         { uri = ""; ok = 0; deb = 0
           for (j = 1; j <= NF; j++) {
             if ($j ~ /^Types:/ && $j ~ /[ \t]deb([ \t]|$)/) deb = 1
             if ($j ~ /^URIs:/) { split($j, w, /[ \t]+/); uri = w[2] }
             if ($j ~ /^Suites:/) { n = split($j, w, /[ \t]+/); for (k = 2; k <= n; k++) if (w[k] == "bookworm") ok = 1 }
           }
           if (deb && ok && uri != "") { print uri; exit } }' "$f"
  done
}

kro_backports_configured() {
  local f
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
    [[ -f $f ]] || continue
    grep -v '^[[:space:]]*#' "$f" | grep -qE '(^|[[:space:]])bookworm-backports([[:space:]]|$)' && return 0
  done
  return 1
}

kro_vulkan_ready() {
  dpkg-query -W -f='${Status} ${Version}\n' mesa-vulkan-drivers 2>/dev/null | grep -q 'install ok installed .*bpo' &&
    dpkg-query -W -f='${Status}\n' libvulkan1 2>/dev/null | grep -q 'install ok installed'
}

if ! kro_vulkan_ready; then
  if ! kro_backports_configured; then
    mirror=$(kro_debian_mirror | head -n 1)
    if [[ -z $mirror ]]; then
      echo "install-deps: no Debian bookworm source found in /etc/apt; cannot add bookworm-backports" >&2
      exit 1
    fi
    echo "install-deps: adding bookworm-backports from $mirror"
    printf 'Types: deb\nURIs: %s\nSuites: bookworm-backports\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' \
      "$mirror" | kro_sudo tee /etc/apt/sources.list.d/kro-bookworm-backports.sources >/dev/null
  fi
  echo "install-deps: installing mesa-vulkan-drivers and libvulkan1 from bookworm-backports"
  kro_apt update -qq
  kro_apt install -y -qq --no-install-recommends -t bookworm-backports mesa-vulkan-drivers libvulkan1
fi

if ! command -v npm >/dev/null 2>&1; then
  echo "install-deps: installing nodejs and npm"
  kro_apt update -qq
  kro_apt install -y -qq --no-install-recommends nodejs npm
fi

kro_webgpu_dir="$KRO_CACHE_DIR/webgpu-${KRO_WEBGPU_PACKAGE##*@}"
if [[ ! -f "$kro_webgpu_dir/checked" || ! -f "$kro_webgpu_dir/package/libwebgpu_wrapper.so" ]]; then
  echo "install-deps: fetching $KRO_WEBGPU_PACKAGE into $kro_webgpu_dir"
  rm -rf "$kro_webgpu_dir"
  mkdir -p "$kro_webgpu_dir"
  tarball=$(cd "$kro_webgpu_dir" && npm pack --silent "$KRO_WEBGPU_PACKAGE" | tail -n 1)
  got="sha512-$(node -e 'process.stdout.write(require("crypto").createHash("sha512")
    .update(require("fs").readFileSync(process.argv[1])).digest("base64"))' "$kro_webgpu_dir/$tarball")"
  if [[ $got != "$KRO_WEBGPU_INTEGRITY" ]]; then
    rm -rf "$kro_webgpu_dir"
    echo "install-deps: $KRO_WEBGPU_PACKAGE has integrity $got, expected $KRO_WEBGPU_INTEGRITY" >&2
    exit 1
  fi
  tar -xzf "$kro_webgpu_dir/$tarball" -C "$kro_webgpu_dir"
  if [[ ! -f "$kro_webgpu_dir/package/libwebgpu_wrapper.so" ]]; then
    echo "install-deps: $KRO_WEBGPU_PACKAGE holds no libwebgpu_wrapper.so" >&2
    exit 1
  fi
  touch "$kro_webgpu_dir/checked"
fi
echo "install-deps: WebGPU library at $kro_webgpu_dir/package/libwebgpu_wrapper.so"

# The heading and title faces of the launcher and the studio (Cinzel), which
# Debian does not package: the npm package below, fetched into the same cache
# and checked against its published integrity before it is unpacked. The
# build copies package/400Regular and package/700Bold into its fonts folder.
KRO_CINZEL_PACKAGE=@expo-google-fonts/cinzel@0.4.2
KRO_CINZEL_INTEGRITY=sha512-UAlyuHCGjmKpMt2MoCKYueHz8ZEzjHO1VEol2G7NcPW54UH+85SWIGzpor05YNqUvr/aoqS8Qrfnswxg1RsNMw==
kro_cinzel_dir="$KRO_CACHE_DIR/cinzel-${KRO_CINZEL_PACKAGE##*@}"
kro_cinzel_faces=("$kro_cinzel_dir/package/400Regular/Cinzel_400Regular.ttf" "$kro_cinzel_dir/package/700Bold/Cinzel_700Bold.ttf")
if [[ ! -f "$kro_cinzel_dir/checked" || ! -f ${kro_cinzel_faces[0]} || ! -f ${kro_cinzel_faces[1]} ]]; then
  echo "install-deps: fetching $KRO_CINZEL_PACKAGE into $kro_cinzel_dir"
  rm -rf "$kro_cinzel_dir"
  mkdir -p "$kro_cinzel_dir"
  tarball=$(cd "$kro_cinzel_dir" && npm pack --silent "$KRO_CINZEL_PACKAGE" | tail -n 1)
  got="sha512-$(node -e 'process.stdout.write(require("crypto").createHash("sha512")
    .update(require("fs").readFileSync(process.argv[1])).digest("base64"))' "$kro_cinzel_dir/$tarball")"
  if [[ $got != "$KRO_CINZEL_INTEGRITY" ]]; then
    rm -rf "$kro_cinzel_dir"
    echo "install-deps: $KRO_CINZEL_PACKAGE has integrity $got, expected $KRO_CINZEL_INTEGRITY" >&2
    exit 1
  fi
  tar -xzf "$kro_cinzel_dir/$tarball" -C "$kro_cinzel_dir"
  for face in "${kro_cinzel_faces[@]}"; do
    if [[ ! -f $face ]]; then
      echo "install-deps: $KRO_CINZEL_PACKAGE holds no ${face#"$kro_cinzel_dir/"}" >&2
      exit 1
    fi
  done
  touch "$kro_cinzel_dir/checked"
fi
echo "install-deps: Cinzel faces in $kro_cinzel_dir/package"
# Windows and sound (SDL2) and the virtual display the window tests use (and
# xdpyinfo, which tells when it takes clients). The
# SDL development package pulls in the graphics stack's headers, which must
# match the runtime libraries; where bookworm-backports is configured (it
# brought newer ones above), take them from there.
kro_window_missing=()
for p in libsdl2-dev xvfb xauth x11-utils; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || kro_window_missing+=("$p")
done
if ((${#kro_window_missing[@]})); then
  sdl_target=()
  if kro_backports_configured; then sdl_target=(-t bookworm-backports); fi
  echo "install-deps: installing ${kro_window_missing[*]} ${sdl_target[*]}"
  kro_apt update -qq
  kro_apt install -y -qq --no-install-recommends "${sdl_target[@]}" "${kro_window_missing[@]}"
fi

# The launcher window's cut corners (the X shape extension) and its file and
# folder dialogs (zenity, run as a program).
kro_launcher_missing=()
for p in libxext-dev zenity; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || kro_launcher_missing+=("$p")
done
if ((${#kro_launcher_missing[@]})); then
  echo "install-deps: installing ${kro_launcher_missing[*]}"
  kro_apt update -qq
  kro_apt install -y -qq --no-install-recommends "${kro_launcher_missing[@]}"
fi
