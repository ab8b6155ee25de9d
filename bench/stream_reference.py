#!/usr/bin/env python3
"""The field-operation benchmarks' work done by a general-purpose toolkit (VTK's Python
bindings), to set bench/stream_bench.cpp's figures against; that benchmark runs this script
itself, one case per run:

  streamlines    10,000 lines of 200 classical Runge-Kutta steps through the same 128^3 flow
                 (vtkStreamTracer, steps of 0.35 of a cell's edge as ours at 2 segments per
                 cell; the toolkit's cell length is the cell's diagonal)
  probe          a million random points of that field (vtkProbeFilter)
  shepard N      N random points onto a 128^3 grid, inverse squared distances reaching one
                 cell (vtkShepardMethod)

Prints "seconds=<median of the runs> items=<steps or points>" for the filter's update alone, the
data made beforehand; the time is the process's processor time, as the benchmark's own rates
are, so that a machine shared with other work does not stretch it. The toolkit is only a measuring stick and never a dependency: without it
the script says so and exits 1.
"""
import math
import random
import statistics
import sys
import time

try:
    import vtkmodules.all as vtk
except ImportError:
    print("stream_reference: the VTK Python bindings are not installed; nothing measured")
    sys.exit(1)

GRID = 128
LINES = 10000
STEPS = 200
PROBES = 1000000
RUNS = 3


def timed(make):
    """Median time of RUNS updates, each of a fresh filter, and the last filter."""
    times = []
    f = None
    for _ in range(RUNS):
        f = make()
        t0 = time.process_time()
        f.Update()
        times.append(time.process_time() - t0)
    return statistics.median(times), f


def flow_volume():
    """The 128^3 grid over the unit cube with the benchmark's flow as its point vectors."""
    img = vtk.vtkImageData()
    img.SetDimensions(GRID, GRID, GRID)
    h = 1.0 / (GRID - 1)
    img.SetSpacing(h, h, h)
    img.SetOrigin(0, 0, 0)
    calc = vtk.vtkArrayCalculator()
    calc.SetInputData(img)
    calc.SetAttributeTypeToPointData()
    calc.AddCoordinateScalarVariable("x", 0)
    calc.AddCoordinateScalarVariable("y", 1)
    calc.SetFunction("-(y-0.5)*iHat+(x-0.5)*jHat+0.02*sin(6.2831853*x)*kHat")
    calc.SetResultArrayName("v")
    calc.SetResultArrayType(vtk.VTK_FLOAT)
    calc.Update()
    out = calc.GetOutput()
    out.GetPointData().SetActiveVectors("v")
    return out


def point_set(coords, values=None):
    pts = vtk.vtkPoints()
    pts.SetDataTypeToFloat()
    pts.SetNumberOfPoints(len(coords))
    for i, p in enumerate(coords):
        pts.SetPoint(i, p)
    pd = vtk.vtkPolyData()
    pd.SetPoints(pts)
    if values is not None:
        a = vtk.vtkFloatArray()
        a.SetName("s")
        a.SetNumberOfValues(len(values))
        for i, v in enumerate(values):
            a.SetValue(i, v)
        pd.GetPointData().SetScalars(a)
    return pd


def streamlines():
    vol = flow_volume()
    rnd = random.Random(20261214)
    seeds = []
    for _ in range(LINES):
        r, a = rnd.uniform(0.1, 0.35), rnd.uniform(0, 2 * math.pi)
        seeds.append((0.5 + r * math.cos(a), 0.5 + r * math.sin(a), rnd.uniform(0.33, 0.67)))
    source = point_set(seeds)

    def make():
        st = vtk.vtkStreamTracer()
        st.SetInputData(vol)
        st.SetSourceData(source)
        st.SetIntegratorTypeToRungeKutta4()
        st.SetIntegrationStepUnit(2)  # cell lengths: diagonals
        st.SetInitialIntegrationStep(0.35 / math.sqrt(3.0))
        st.SetMaximumNumberOfSteps(STEPS)
        st.SetMaximumPropagation(1e9)
        st.SetTerminalSpeed(1e-12)
        st.SetIntegrationDirectionToForward()
        st.SetComputeVorticity(False)
        return st

    t, st = timed(make)
    out = st.GetOutput()
    # Each line holds its seed and one point per step taken.
    steps = out.GetNumberOfPoints() - out.GetNumberOfLines()
    return t, steps


def probe():
    vol = flow_volume()
    rnd = random.Random(7)
    pts = point_set([(rnd.random(), rnd.random(), rnd.random()) for _ in range(PROBES)])

    def make():
        p = vtk.vtkProbeFilter()
        p.SetInputData(pts)
        p.SetSourceData(vol)
        return p

    t, _ = timed(make)
    return t, PROBES


def shepard(n):
    rnd = random.Random(11)
    coords = [(rnd.random(), rnd.random(), rnd.random()) for _ in range(n)]
    pd = point_set(coords, [2 * p[0] - p[1] for p in coords])

    def make():
        s = vtk.vtkShepardMethod()
        s.SetInputData(pd)
        s.SetModelBounds(0, 1, 0, 1, 0, 1)
        s.SetSampleDimensions(GRID, GRID, GRID)
        s.SetMaximumDistance(1.0 / (GRID - 1))  # one cell, as a fraction of the bounds
        s.SetPowerParameter(2.0)
        s.SetNullValue(-1.0)
        return s

    t, _ = timed(make)
    return t, n


def main():
    vtk.vtkSMPTools.Initialize(1)
    vtk.vtkMultiThreader.SetGlobalMaximumNumberOfThreads(1)
    what = sys.argv[1] if len(sys.argv) > 1 else ""
    if what == "streamlines":
        t, items = streamlines()
    elif what == "probe":
        t, items = probe()
    elif what == "shepard" and len(sys.argv) > 2:
        t, items = shepard(int(sys.argv[2]))
    else:
        print(__doc__)
        sys.exit(2)
    print(f"VTK {vtk.vtkVersion.GetVTKVersion()}, median of {RUNS} runs, one thread")
    print(f"seconds={t:.6f} items={items}")


if __name__ == "__main__":
    main()
