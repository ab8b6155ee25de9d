#!/usr/bin/env python3
"""The face and cell-to-node benchmarks' work done by a general-purpose toolkit (VTK's Python
bindings), on one thread, to set our figures against: a block of BLOCK^3 hexahedra as explicit
cells (an unstructured grid), its outer faces (vtkDataSetSurfaceFilter) and a float cell value
averaged onto the nodes (vtkCellDataToPointData).

bench/faces_bench.cpp runs this script in the same run as its own measurements and reads its
lines, "<step> <median milliseconds>"; by hand: /usr/bin/python3 bench/faces_reference.py [BLOCK].
The toolkit is only a measuring stick and never a dependency: without it the script says so on
standard error and prints nothing else.
"""
import os
import statistics
import sys
import time

os.environ.setdefault("VTK_SMP_MAX_THREADS", "1")
try:
    import vtkmodules.all as vtk
except ImportError:
    print("faces_reference: the VTK Python bindings are not installed", file=sys.stderr)
    sys.exit(0)

BLOCK = int(sys.argv[1]) if len(sys.argv) > 1 else 100
RUNS = 5


def median_ms(make):
    times = []
    for _ in range(RUNS):
        f = make()
        t0 = time.perf_counter()
        f.Update()
        times.append(time.perf_counter() - t0)
    return statistics.median(times) * 1e3


def main():
    vtk.vtkSMPTools.Initialize(1)
    n = BLOCK + 1
    img = vtk.vtkImageData()
    img.SetDimensions(n, n, n)
    img.SetSpacing(1.0 / BLOCK, 1.0 / BLOCK, 1.0 / BLOCK)
    # Explicit hexahedra, as a cell-set mesh has them.
    ids = vtk.vtkIdFilter()
    ids.SetInputData(img)
    ids.PointIdsOff()
    ids.CellIdsOn()
    ids.SetCellIdsArrayName("id")
    calc = vtk.vtkArrayCalculator()
    calc.SetInputConnection(ids.GetOutputPort())
    calc.SetAttributeTypeToCellData()
    calc.AddScalarArrayName("id")
    calc.SetFunction("id*0.5")
    calc.SetResultArrayName("value")
    calc.SetResultArrayType(vtk.VTK_FLOAT)
    # Through a structured grid, whose cells are hexahedra (an image's are voxels).
    to_points = vtk.vtkImageDataToPointSet()
    to_points.SetInputConnection(calc.GetOutputPort())
    append = vtk.vtkAppendFilter()
    append.SetInputConnection(to_points.GetOutputPort())
    append.Update()
    grid = append.GetOutput()
    grid.GetCellData().SetActiveScalars("value")
    grid.GetCellData().RemoveArray("id")
    if grid.GetNumberOfCells() != BLOCK ** 3 or grid.GetCellType(0) != vtk.VTK_HEXAHEDRON:
        print("faces_reference: the block is not made of hexahedra", file=sys.stderr)
        sys.exit(1)

    def surface():
        f = vtk.vtkDataSetSurfaceFilter()
        f.SetInputData(grid)
        return f

    def cell_to_point():
        f = vtk.vtkCellDataToPointData()
        f.SetInputData(grid)
        f.PassCellDataOff()
        return f

    print(f"faces {median_ms(surface):.3f}")
    print(f"cell_to_node {median_ms(cell_to_point):.3f}")


main()
