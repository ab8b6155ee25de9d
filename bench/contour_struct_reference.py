#!/usr/bin/env python3
"""The structured band benchmark's work done by a general-purpose toolkit (VTK's Python
bindings), on one thread, to set our figures against: a uniform surface of N x N quadrilaterals
over the unit square (vtkPlaneSource) carrying sin(6x) cos(5y) + x y at its nodes, cut into BANDS
bands between BANDS + 1 evenly spaced levels over the data's range by
vtkBandedPolyDataContourFilter (with its boundary lines, as our kernel makes them).

bench/contour_struct_bench.cpp runs this script in the same run as its own measurement and reads
its line, "bands <median milliseconds>"; by hand: /usr/bin/python3 bench/contour_struct_reference.py
[N [BANDS]]. The toolkit is only a measuring stick and never a dependency: without it the script
says so on standard error and prints nothing else.
"""
import math
import os
import statistics
import sys
import time

os.environ.setdefault("VTK_SMP_MAX_THREADS", "1")
try:
    import vtkmodules.all as vtk
except ImportError:
    print("contour_struct_reference: the VTK Python bindings are not installed", file=sys.stderr)
    sys.exit(0)

N = int(sys.argv[1]) if len(sys.argv) > 1 else 256
BANDS = int(sys.argv[2]) if len(sys.argv) > 2 else 10
RUNS = 5


def surface():
    plane = vtk.vtkPlaneSource()
    plane.SetOrigin(0, 0, 0)
    plane.SetPoint1(1, 0, 0)
    plane.SetPoint2(0, 1, 0)
    plane.SetResolution(N, N)
    plane.Update()
    poly = plane.GetOutput()
    values = vtk.vtkFloatArray()
    values.SetName("field")
    values.SetNumberOfTuples(poly.GetNumberOfPoints())
    lo, hi = math.inf, -math.inf
    for i in range(poly.GetNumberOfPoints()):
        x, y, _ = poly.GetPoint(i)
        v = math.sin(6 * x) * math.cos(5 * y) + x * y
        values.SetValue(i, v)
        lo, hi = min(lo, v), max(hi, v)
    poly.GetPointData().SetScalars(values)
    return poly, lo, hi


def main():
    vtk.vtkSMPTools.Initialize(1)
    poly, lo, hi = surface()
    times = []
    for _ in range(RUNS):
        f = vtk.vtkBandedPolyDataContourFilter()
        f.SetInputData(poly)
        f.GenerateValues(BANDS + 1, lo, hi)
        f.GenerateContourEdgesOn()
        t0 = time.perf_counter()
        f.Update()
        times.append(time.perf_counter() - t0)
    print("bands %.3f" % (statistics.median(times) * 1e3))


if __name__ == "__main__":
    main()
