#!/usr/bin/env python3
"""The gradient of bench/deriv_bench.cpp done by a general-purpose toolkit (VTK's Python
bindings), to set our figure against: an m^3 float field over the unit cube (the same field,
sin(6x) cos(5y) + z^2, through the toolkit's array calculator) on image data, differentiated by
vtkGradientFilter on one thread.

Usage: deriv_reference.py [m]. Prints the toolkit's version, the time of each run, and as its
last line "median_seconds <s>" (the median of a few runs, a fresh filter each time). The toolkit
is only a measuring stick and never a dependency: without it the script says so and exits 0
without that line. Debian's package is python3-vtk9 (for the system interpreter:
/usr/bin/python3 bench/deriv_reference.py 256).
"""
import statistics
import sys
import time

try:
    import vtkmodules.all as vtk
except ImportError:
    print("deriv_reference: the VTK Python bindings are not installed; nothing measured")
    sys.exit(0)

RUNS = 3


def field(m):
    """m^3 nodes over the unit cube with the benchmark's field as float point scalars."""
    img = vtk.vtkImageData()
    img.SetDimensions(m, m, m)
    h = 1.0 / (m - 1)
    img.SetSpacing(h, h, h)
    img.SetOrigin(0, 0, 0)
    calc = vtk.vtkArrayCalculator()
    calc.SetInputData(img)
    calc.SetAttributeTypeToPointData()
    calc.AddCoordinateScalarVariable("x", 0)
    calc.AddCoordinateScalarVariable("y", 1)
    calc.AddCoordinateScalarVariable("z", 2)
    calc.SetFunction("sin(6*x)*cos(5*y)+z*z")
    calc.SetResultArrayName("f")
    calc.SetResultArrayType(vtk.VTK_FLOAT)
    calc.Update()
    out = calc.GetOutput()
    out.GetPointData().SetActiveScalars("f")
    return out


def main():
    m = int(sys.argv[1]) if len(sys.argv) > 1 else 256
    vtk.vtkSMPTools.Initialize(1)
    vtk.vtkMultiThreader.SetGlobalMaximumNumberOfThreads(1)
    print(f"VTK {vtk.vtkVersion.GetVTKVersion()}, {vtk.vtkSMPTools.GetBackend()} backend, "
          f"{vtk.vtkSMPTools.GetEstimatedNumberOfThreads()} thread(s)")
    img = field(m)
    times = []
    for _ in range(RUNS):
        g = vtk.vtkGradientFilter()
        g.SetInputData(img)
        g.SetInputScalars(vtk.vtkDataObject.FIELD_ASSOCIATION_POINTS, "f")
        g.SetResultArrayName("gradient")
        g.ComputeGradientOn()
        g.ComputeDivergenceOff()
        g.ComputeVorticityOff()
        g.ComputeQCriterionOff()
        t0 = time.perf_counter()
        g.Update()
        times.append(time.perf_counter() - t0)
        print(f"vtkGradientFilter on {m}^3 image data: {times[-1] * 1e3:.1f} ms")
        grad = g.GetOutput().GetPointData().GetArray("gradient")
        if grad is None or grad.GetNumberOfTuples() != m * m * m:
            print("deriv_reference: the toolkit gave no gradient")
            sys.exit(1)
    print(f"median_seconds {statistics.median(times):.6f}")


if __name__ == "__main__":
    main()
