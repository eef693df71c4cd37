# Sourced by the image scripts here. A file's bytes come from the generator below,
# seeded by its number, so the tests rebuild them without a copy:
#   x = seed * 2654435761 mod 2^32; per byte: x = x * 1103515245 + 12345 mod 2^32,
#   byte = (x >> 16) & 0xFF

# gen SEED SIZE FILE
gen() {
  python3 - "$1" "$2" "$3" <<'PY'
import sys
seed, size, path = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
x = (seed * 2654435761) & 0xFFFFFFFF
out = bytearray(size)
for i in range(size):
    x = (x * 1103515245 + 12345) & 0xFFFFFFFF
    out[i] = (x >> 16) & 0xFF
open(path, "wb").write(bytes(out))
PY
}

# The fixed time, locale and zone, and mtools without a user's configuration, that
# make a second run of an mtools script write the same bytes.
fix_mtools_env() {
  export SOURCE_DATE_EPOCH=1700000000
  export MTOOLS_SKIP_CHECK=1 MTOOLSRC=/dev/null LC_ALL=C.UTF-8 TZ=UTC
}
