#!/usr/bin/env python3
"""The conversion benchmarks' work done by a general-purpose toolkit (VTK's Python bindings),
to set our figures against: the same gyroid volumes as bench/gd_convert_bench.cpp, the
isosurface of the 166^3 volume at 0 with a node value (distance from the centre) coloured
through a lookup table, point normals, triangle strips; the outer faces of a block of 100^3
hexahedra, and the toolkit's isosurface of that block.

Prints one line per step: the median time of a few runs in milliseconds and, where it applies,
the rate. The toolkit is only a measuring stick and never a dependency: without it the script
says so and exits 0. Debian's package is python3-vtk9 (for the system interpreter:
/usr/bin/python3 bench/convert_reference.py).
"""
import math
import statistics
import sys
import time

try:
    import vtkmodules.all as vtk
except ImportError:
    print("convert_reference: the VTK Python bindings are not installed; nothing measured")
    sys.exit(0)

ISO_GRID = 166  # as kIsoGrid
PERIODS = 4.0   # as kPeriods
BLOCK = 100     # as kBlock
RUNS = 5


def timed(label, make, items=None, unit="triangles"):
    """Runs make() RUNS times (a fresh filter each time) and prints the median."""
    times = []
    out = None
    for _ in range(RUNS):
        f = make()
        t0 = time.perf_counter()
        f.Update()
        times.append(time.perf_counter() - t0)
        out = f
    med = statistics.median(times)
    rate = ""
    if items:
        rate = f"  {items / med / 1e6:8.2f} M {unit}/s"
    print(f"{label:58s} {med * 1e3:9.1f} ms{rate}")
    return out, med


def gyroid_volume(m, spacing_cells):
    """m^3 nodes over the unit cube with the gyroid of PERIODS periods as its point scalars."""
    img = vtk.vtkImageData()
    img.SetDimensions(m, m, m)
    img.SetSpacing(1.0 / spacing_cells, 1.0 / spacing_cells, 1.0 / spacing_cells)
    img.SetOrigin(0, 0, 0)
    k = 2.0 * math.pi * PERIODS
    calc = vtk.vtkArrayCalculator()
    calc.SetInputData(img)
    calc.SetAttributeTypeToPointData()
    calc.AddCoordinateScalarVariable("x", 0)
    calc.AddCoordinateScalarVariable("y", 1)
    calc.AddCoordinateScalarVariable("z", 2)
    calc.SetFunction(
        f"sin({k}*x)*cos({k}*y)+sin({k}*y)*cos({k}*z)+sin({k}*z)*cos({k}*x)")
    calc.SetResultArrayName("gyroid")
    calc.SetResultArrayType(vtk.VTK_FLOAT)
    calc.Update()
    out = calc.GetOutput()
    out.GetPointData().SetActiveScalars("gyroid")
    return out


def main():
    print(f"VTK {vtk.vtkVersion.GetVTKVersion()}, median of {RUNS} runs, one thread")
    vtk.vtkSMPTools.Initialize(1)
    vtk.vtkMultiThreader.SetGlobalMaximumNumberOfThreads(1)

    # ---- the million-triangle surface ----
    vol = gyroid_volume(ISO_GRID, ISO_GRID - 1)

    def contour():
        c = vtk.vtkContourFilter()
        c.SetInputData(vol)
        c.SetValue(0, 0.0)
        c.ComputeNormalsOff()
        c.ComputeScalarsOff()
        c.ComputeGradientsOff()
        return c

    cf, _ = timed("isosurface of the 166^3 volume (vtkContourFilter)", contour)
    surf = cf.GetOutput()
    ntris = surf.GetNumberOfCells()
    print(f"  surface: {surf.GetNumberOfPoints()} nodes, {ntris} triangles")

    # The node value the datamap colours: distance from the centre.
    calc = vtk.vtkArrayCalculator()
    calc.SetInputData(surf)
    calc.AddCoordinateScalarVariable("x", 0)
    calc.AddCoordinateScalarVariable("y", 1)
    calc.AddCoordinateScalarVariable("z", 2)
    calc.SetFunction("sqrt((x-0.5)^2+(y-0.5)^2+(z-0.5)^2)")
    calc.SetResultArrayName("radius")
    calc.SetResultArrayType(vtk.VTK_FLOAT)
    calc.Update()
    surf = calc.GetOutput()
    surf.GetPointData().SetActiveScalars("radius")

    def normals(plain):
        def make():
            n = vtk.vtkPolyDataNormals()
            n.SetInputData(surf)
            n.ComputePointNormalsOn()
            n.ComputeCellNormalsOff()
            if plain:
                # What our conversion does: averaged cell normals, no splitting, no reordering.
                n.SplittingOff()
                n.ConsistencyOff()
                n.AutoOrientNormalsOff()
            return n
        return make

    _, t_norm_plain = timed("normals, no splitting or consistency (vtkPolyDataNormals)",
                            normals(True), ntris)
    timed("normals, default settings (vtkPolyDataNormals)", normals(False), ntris)

    lut = vtk.vtkLookupTable()
    lut.SetRange(0.0, 0.9)
    lut.SetHueRange(0.6666667, 0.0)
    lut.SetSaturationRange(1.0, 1.0)
    lut.SetValueRange(1.0, 1.0)
    lut.SetNumberOfTableValues(256)
    lut.Build()
    radius = surf.GetPointData().GetArray("radius")
    times = []
    for _ in range(RUNS):
        t0 = time.perf_counter()
        colors = lut.MapScalars(radius, vtk.VTK_COLOR_MODE_MAP_SCALARS, -1)
        times.append(time.perf_counter() - t0)
        colors.UnRegister(None)
    t_colour = statistics.median(times)
    print(f"{'colours through a lookup table (vtkLookupTable.MapScalars)':58s} "
          f"{t_colour * 1e3:9.1f} ms  {ntris / t_colour / 1e6:8.2f} M triangles/s")

    def stripper():
        s = vtk.vtkStripper()
        s.SetInputData(surf)
        return s

    st, t_strip = timed("triangle strips (vtkStripper)", stripper, ntris)
    out = st.GetOutput()
    nstrips = out.GetNumberOfStrips()
    if nstrips:
        print(f"  {nstrips} strips, average {ntris / nstrips:.2f} triangles per strip")
    total = t_norm_plain + t_colour
    print(f"{'surface total: normals (plain) + colours':58s} {total * 1e3:9.1f} ms  "
          f"{ntris / total / 1e6:8.2f} M triangles/s")
    total += t_strip
    print(f"{'surface total: normals (plain) + colours + strips':58s} {total * 1e3:9.1f} ms  "
          f"{ntris / total / 1e6:8.2f} M triangles/s")

    # ---- the hexahedral block ----
    n = BLOCK + 1
    block_img = gyroid_volume(n, BLOCK)
    # The same block with explicit coordinates, as a structured field has them.
    sgrid = vtk.vtkStructuredGrid()
    sgrid.SetDimensions(n, n, n)
    pts = vtk.vtkPoints()
    pts.SetDataTypeToFloat()
    pts.SetNumberOfPoints(n * n * n)
    for i in range(n * n * n):
        pts.SetPoint(i, block_img.GetPoint(i))
    sgrid.SetPoints(pts)
    sgrid.GetPointData().SetScalars(block_img.GetPointData().GetScalars())

    def surface_filter(data, cls):
        def make():
            f = cls()
            f.SetInputData(data)
            return f
        return make

    hexes = BLOCK ** 3
    timed("block faces, structured grid (vtkDataSetSurfaceFilter)",
          surface_filter(sgrid, vtk.vtkDataSetSurfaceFilter), hexes, "hexahedra")
    timed("block faces, structured grid (vtkGeometryFilter)",
          surface_filter(sgrid, vtk.vtkGeometryFilter), hexes, "hexahedra")
    timed("block faces, image data (vtkDataSetSurfaceFilter)",
          surface_filter(block_img, vtk.vtkDataSetSurfaceFilter), hexes, "hexahedra")

    def block_contour():
        c = vtk.vtkContourFilter()
        c.SetInputData(block_img)
        c.SetValue(0, 0.0)
        c.ComputeNormalsOff()
        c.ComputeScalarsOff()
        c.ComputeGradientsOff()
        return c

    bc, _ = timed("isosurface of the block (vtkContourFilter)", block_contour, hexes,
                  "hexahedra")
    print(f"  block isosurface: {bc.GetOutput().GetNumberOfCells()} triangles")


if __name__ == "__main__":
    main()
