#!/usr/bin/env python3
"""The section of bench/plane_section_bench.cpp made by a general-purpose toolkit (VTK's Python
bindings), to set the program's figures against: a block of CELLS^3 hexahedra over the unit
cube, held as an unstructured grid (explicit cells, as a cell-set mesh holds them), cut by the
plane through POINT with the normal NORMAL, on THREADS threads of the toolkit's pool.

    plane_section_reference.py CELLS THREADS REPEATS

Prints one line:

    cutter_ms C plane_cutter_ms P contour_ms K cutter_triangles T plane_cutter_triangles U
    contour_triangles V

the medians of REPEATS updates (after a first one, which builds what a filter keeps) of
vtkCutter with a vtkPlane and of vtkPlaneCutter, each with the plane's function evaluated at
every node on the way, as the filters do (the section of a plane that turned), and of
vtkContour3DLinearGrid on the nodes' distances along the plane's normal, made once beforehand,
at the plane's own distance (the section of a plane that slides along its normal, whose
distances a pipeline keeps). The toolkit is only a measuring stick and never a dependency:
without it the script says so and exits 3.
"""
import sys
import time

POINT = (0.5013, 0.4987, 0.5021)  # as kSectionPoint
NORMAL = (1.0, 2.0, 3.0)          # as kSectionNormal (not of unit length)


def median(values):
    v = sorted(values)
    n = len(v)
    return v[n // 2] if n % 2 else 0.5 * (v[n // 2 - 1] + v[n // 2])


def main():
    if len(sys.argv) != 4:
        print(__doc__)
        return 2
    cells, threads, repeats = (int(a) for a in sys.argv[1:4])
    try:
        import vtkmodules.all as vtk
    except ImportError:
        print("plane_section_reference: the VTK Python bindings are not installed")
        return 3
    vtk.vtkSMPTools.Initialize(threads)
    vtk.vtkMultiThreader.SetGlobalMaximumNumberOfThreads(threads)

    image = vtk.vtkImageData()
    image.SetDimensions(cells + 1, cells + 1, cells + 1)
    image.SetOrigin(0, 0, 0)
    h = 1.0 / cells
    image.SetSpacing(h, h, h)
    # A structured grid's cells are hexahedra; appended, they become explicit ones.
    points = vtk.vtkImageDataToPointSet()
    points.SetInputData(image)
    append = vtk.vtkAppendFilter()
    append.SetInputConnection(points.GetOutputPort())
    append.Update()
    grid = vtk.vtkUnstructuredGrid()
    grid.DeepCopy(append.GetOutput())
    if grid.GetNumberOfCells() != cells ** 3 or grid.GetCellType(0) != vtk.VTK_HEXAHEDRON:
        print("plane_section_reference: the block is not made of hexahedra")
        return 1

    plane = vtk.vtkPlane()
    plane.SetOrigin(*POINT)
    plane.SetNormal(*NORMAL)

    def timed(f):
        f.Update()
        times = []
        for _ in range(repeats):
            f.Modified()
            t0 = time.perf_counter()
            f.Update()
            times.append(1e3 * (time.perf_counter() - t0))
        return median(times), f.GetOutput()

    cutter = vtk.vtkCutter()
    cutter.SetInputData(grid)
    cutter.SetCutFunction(plane)
    cutter.GenerateTrianglesOn()
    cutter_ms, cut = timed(cutter)

    plane_cutter = vtk.vtkPlaneCutter()
    plane_cutter.SetInputData(grid)
    plane_cutter.SetPlane(plane)
    plane_cutter.ComputeNormalsOff()
    plane_cutter.InterpolateAttributesOff()
    plane_cutter_ms, out = timed(plane_cutter)
    # vtkPlaneCutter hands back a composite data set of one piece per thread.
    triangles = 0
    it = out.NewIterator() if hasattr(out, "NewIterator") else None
    if it is not None:
        it.InitTraversal()
        while not it.IsDoneWithTraversal():
            triangles += it.GetCurrentDataObject().GetNumberOfCells()
            it.GoToNextItem()
    else:
        triangles = out.GetNumberOfCells()
    # The distances along the unit normal, made once, and their contour at the plane's own.
    length = sum(c * c for c in NORMAL) ** 0.5
    unit = [c / length for c in NORMAL]
    calc = vtk.vtkArrayCalculator()
    calc.SetInputData(grid)
    calc.SetAttributeTypeToPointData()
    for axis, name in enumerate("xyz"):
        calc.AddCoordinateScalarVariable(name, axis)
    calc.SetFunction("%.17g*x+%.17g*y+%.17g*z" % tuple(unit))
    calc.SetResultArrayName("distance")
    calc.SetResultArrayType(vtk.VTK_FLOAT)
    calc.Update()
    grid = calc.GetOutput()
    grid.GetPointData().SetActiveScalars("distance")
    # The toolkit's contour filter for linear unstructured cells, threaded; its generic one
    # where that cannot take the grid.
    contour = vtk.vtkContour3DLinearGrid()
    if not contour.CanFullyProcessDataObject(grid, "distance"):
        contour = vtk.vtkContourFilter()
        contour.ComputeScalarsOff()
    contour.SetInputData(grid)
    contour.SetValue(0, sum(u * p for u, p in zip(unit, POINT)))
    contour.ComputeNormalsOff()
    contour_ms, contoured = timed(contour)
    print("cutter_ms %.2f plane_cutter_ms %.2f contour_ms %.2f cutter_triangles %d "
          "plane_cutter_triangles %d contour_triangles %d"
          % (cutter_ms, plane_cutter_ms, contour_ms, cut.GetNumberOfCells(), triangles,
             contoured.GetNumberOfCells()))
    return 0


if __name__ == "__main__":
    sys.exit(main())
