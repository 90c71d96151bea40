#!/usr/bin/env bash
# Textures and buffers come from one maker (kro-render's textures.cpp),
# which fits them to the device and charges the GPU memory: no other source
# of the programs, tools, benchmarks or fuzz targets creates one itself.
# Prints one line per place that does and fails when there is one. Tests
# may make broken objects on purpose and are not read.
#
# usage: makers_test.sh REPOSITORY_DIR
set -u

dir=${1:?usage: makers_test.sh REPOSITORY_DIR}
cd "$dir" || exit 1
[[ -f components/kro-render/src/textures.cpp ]] || { echo "$dir: no components/kro-render/src/textures.cpp"; exit 1; }

maker=components/kro-render/src/textures.cpp
declarations=components/kro-render/include/kro_render/wgpu.hpp
pattern='wgpuDeviceCreate(Texture|Buffer)\b|WGPU(Texture|Buffer)Descriptor\b'

bad=0
files=0
while IFS= read -r -d '' file; do
    files=$((files + 1))
    [[ $file == "$maker" || $file == "$declarations" ]] && continue
    while IFS=: read -r line text; do
        echo "$file:$line: makes a texture or buffer outside $maker: ${text#"${text%%[![:space:]]*}"}"
        bad=1
    done < <(grep -nE "$pattern" "$file")
done < <(find components tools bench fuzz -type f \( -name '*.cpp' -o -name '*.hpp' -o -name '*.h' -o -name '*.c' \) \
             -not -path '*/tests/*' -print0 2>/dev/null | sort -z)

if ! grep -qE 'wgpuDeviceCreateTexture\b' "$maker" || ! grep -qE 'wgpuDeviceCreateBuffer\b' "$maker"; then
    echo "$maker: does not make the textures and buffers"
    bad=1
fi
if (( files == 0 )); then
    echo "$dir: no source files"
    exit 1
fi
exit "$bad"
