#!/usr/bin/env python3
"""The voxel scatter benchmark's work done by a general-purpose toolkit (VTK's Python bindings),
to set bench/lic_voxel_bench.cpp's figures against; that benchmark runs this script itself,
one case per run:

  shepard N T     N points onto a 128^3 grid over the unit cube, inverse squared distances
                  reaching one cell (vtkShepardMethod), on T threads
  gaussian N T    the same points splatted with a Gaussian of one cell's radius
                  (vtkGaussianSplatter, its values scaled by the points' scalars), on T threads

The points are those of the benchmark: the same generator, seed and values. Prints
"seconds=<median of the runs> items=<points>" for the filter's update alone, the data made
beforehand; the time is the wall-clock time, since the filters run on several threads. The
toolkit is only a measuring stick and never a dependency: without it the script says so and
exits 1.
"""
import statistics
import sys
import time

try:
    import vtkmodules.all as vtk
except ImportError:
    print("voxel_scatter_reference: the VTK Python bindings are not installed; nothing measured")
    sys.exit(1)

GRID = 128
RUNS = 3


def points(n):
    """The benchmark's points: a 32-bit linear congruential generator from seed 7, three draws
    per point, each the top 24 bits over 2^24; the value x * y + z."""
    pts = vtk.vtkPoints()
    pts.SetDataTypeToFloat()
    pts.SetNumberOfPoints(n)
    vals = vtk.vtkFloatArray()
    vals.SetName("s")
    vals.SetNumberOfValues(n)
    s = 7
    for i in range(n):
        p = []
        for _ in range(3):
            s = (s * 1664525 + 1013904223) & 0xFFFFFFFF
            p.append((s >> 8) / 16777216.0)
        pts.SetPoint(i, p)
        vals.SetValue(i, p[0] * p[1] + p[2])
    pd = vtk.vtkPolyData()
    pd.SetPoints(pts)
    pd.GetPointData().SetScalars(vals)
    return pd


def timed(make):
    times = []
    for _ in range(RUNS):
        f = make()
        t0 = time.perf_counter()
        f.Update()
        times.append(time.perf_counter() - t0)
    return statistics.median(times)


def main():
    if len(sys.argv) < 4 or sys.argv[1] not in ("shepard", "gaussian"):
        print(__doc__)
        sys.exit(2)
    what, n, threads = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    vtk.vtkSMPTools.Initialize(threads)
    vtk.vtkMultiThreader.SetGlobalMaximumNumberOfThreads(threads)
    pd = points(n)
    cell = 1.0 / (GRID - 1)

    def shepard():
        f = vtk.vtkShepardMethod()
        f.SetInputData(pd)
        f.SetModelBounds(0, 1, 0, 1, 0, 1)
        f.SetSampleDimensions(GRID, GRID, GRID)
        f.SetMaximumDistance(cell)
        f.SetPowerParameter(2.0)
        f.SetNullValue(0.0)
        return f

    def gaussian():
        f = vtk.vtkGaussianSplatter()
        f.SetInputData(pd)
        f.SetModelBounds(0, 1, 0, 1, 0, 1)
        f.SetSampleDimensions(GRID, GRID, GRID)
        f.SetRadius(cell)
        f.ScalarWarpingOn()
        f.NormalWarpingOff()
        f.SetAccumulationModeToSum()
        f.CappingOff()
        return f

    t = timed(shepard if what == "shepard" else gaussian)
    print(f"VTK {vtk.vtkVersion.GetVTKVersion()}, median of {RUNS} runs, {threads} threads "
          f"({vtk.vtkSMPTools.GetBackend()})")
    print(f"seconds={t:.6f} items={n}")


if __name__ == "__main__":
    main()
