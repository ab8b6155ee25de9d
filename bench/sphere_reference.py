#!/usr/bin/env python3
"""The sphere benchmark's work done by a general-purpose toolkit (VTK's Python bindings), on one
thread, to set our figures against: vtkSphereSource with 2n points per ring and n - 1 rings
(theta resolution 2n, phi resolution n + 1), which makes the same 4n(n - 1) triangles as a
sphere of n bands made of triangles and quadrilaterals split in two.

bench/scene_tree_bench.cpp runs this script in the same run as its own measurements and reads
its line, "sphere <median milliseconds> <triangles>"; by hand:
/usr/bin/python3 bench/sphere_reference.py [BANDS]. The toolkit is only a measuring stick and
never a dependency: without it the script says so on standard error and prints nothing else.
"""
import os
import statistics
import sys
import time

os.environ.setdefault("VTK_SMP_MAX_THREADS", "1")
try:
    import vtkmodules.all as vtk
except ImportError:
    print("sphere_reference: the VTK Python bindings are not installed", file=sys.stderr)
    sys.exit(0)

BANDS = int(sys.argv[1]) if len(sys.argv) > 1 else 64
RUNS = 50


def main():
    vtk.vtkSMPTools.Initialize(1)
    times = []
    triangles = 0
    for _ in range(RUNS):
        s = vtk.vtkSphereSource()
        s.SetThetaResolution(2 * BANDS)
        s.SetPhiResolution(BANDS + 1)
        s.SetRadius(0.5)
        t0 = time.perf_counter()
        s.Update()
        times.append(time.perf_counter() - t0)
        triangles = s.GetOutput().GetNumberOfCells()
    print("sphere %.6f %d" % (statistics.median(times) * 1e3, triangles))


main()
