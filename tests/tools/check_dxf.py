#!/usr/bin/env python3
"""Opens a DXF file with ezdxf and compares its entities with an expectation.

Usage: check_dxf.py drawing.dxf expected.txt

expected.txt holds one entity per line, in file order:
  CIRCLE x y r
  POLYLINE x1 y1 x2 y2 ...      (closed; the vertices in order)
Exit status 0 when the file loads, its audit reports no error and every
entity matches (coordinates within 1e-6 relative or absolute); otherwise a
message on standard error and status 1.  Status 2: ezdxf is missing.
"""
import math
import sys

try:
    import ezdxf
    from ezdxf import recover
except ImportError:
    sys.stderr.write("ezdxf is not installed\n")
    sys.exit(2)


def close(a, b):
    return math.isclose(a, b, rel_tol=1e-6, abs_tol=1e-6)


def fail(msg):
    sys.stderr.write(msg + "\n")
    sys.exit(1)


def main():
    path, expected_path = sys.argv[1], sys.argv[2]
    try:
        doc = ezdxf.readfile(path)
    except Exception as exc:  # noqa: BLE001 - any load failure is a failed check
        fail("ezdxf could not load %s: %s" % (path, exc))
    auditor = doc.audit()
    if auditor.has_errors:
        fail("audit errors: %s" % [str(e.message) for e in auditor.errors])
    # The strict reader must agree with the tolerant one: nothing to recover.
    _, rec_auditor = recover.readfile(path)
    if rec_auditor.has_errors:
        fail("recover reports errors: %s" % [str(e.message) for e in rec_auditor.errors])

    entities = list(doc.modelspace())
    with open(expected_path) as f:
        expected = [line.split() for line in f if line.strip()]
    if len(entities) != len(expected):
        fail("%d entities, expected %d" % (len(entities), len(expected)))
    counts = {}
    for i, (e, want) in enumerate(zip(entities, expected)):
        kind = e.dxftype()
        counts[kind] = counts.get(kind, 0) + 1
        if kind != want[0]:
            fail("entity %d is %s, expected %s" % (i, kind, want[0]))
        nums = [float(v) for v in want[1:]]
        if kind == "CIRCLE":
            c = e.dxf.center
            got = [c.x, c.y, e.dxf.radius]
            if e.dxf.layer != "Default" or abs(c.z) > 0:
                fail("circle %d: layer %s, z %r" % (i, e.dxf.layer, c.z))
        elif kind == "POLYLINE":
            if not e.is_closed or not e.is_2d_polyline:
                fail("polyline %d is not a closed 2D polyline" % i)
            got = []
            for v in e.vertices:
                got += [v.dxf.location.x, v.dxf.location.y]
        else:
            fail("unexpected entity %s" % kind)
        if len(got) != len(nums) or not all(close(a, b) for a, b in zip(got, nums)):
            fail("entity %d (%s): got %s, expected %s" % (i, kind, got[:8], nums[:8]))
    print("ok %s" % " ".join("%s=%d" % kv for kv in sorted(counts.items())))


if __name__ == "__main__":
    main()
