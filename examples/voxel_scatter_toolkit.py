#!/usr/bin/env python3
"""The mean of examples/voxel_scatter.v made by a general-purpose toolkit, to set beside it:
VTK's vtkShepardMethod puts the points of examples/data/scatter.fld onto the same 40 x 40 grid
over their box, weighting by 1 / distance^2 the points within one cell of a node, and the grid
is coloured blue (lowest) to red (highest) over its range and written, each node an 8 x 8
square, to voxel_scatter_toolkit.png (320 x 320). The toolkit is only a measuring stick: without
its Python bindings the script says so and exits 1.

Run from the top folder: /usr/bin/python3 examples/voxel_scatter_toolkit.py
"""
import struct
import sys

try:
    import vtkmodules.all as vtk
except ImportError:
    print("voxel_scatter_toolkit: the VTK Python bindings are not installed; nothing drawn")
    sys.exit(1)

GRID = 40


def read_points(name):
    """The nodes and values of a 1-D irregular field file of 2-D points (floats)."""
    data = open(name, "rb").read()
    header, _, body = data.partition(b"\x0c\x0c")
    n = int(header.split(b"dim1 = ")[1].split(b"\n")[0])
    values = struct.unpack("<%df" % n, body[: 4 * n])
    xs = struct.unpack("<%df" % n, body[4 * n : 8 * n])
    ys = struct.unpack("<%df" % n, body[8 * n : 12 * n])
    return xs, ys, values


def main():
    xs, ys, values = read_points("examples/data/scatter.fld")
    pts = vtk.vtkPoints()
    scalars = vtk.vtkFloatArray()
    for x, y, v in zip(xs, ys, values):
        pts.InsertNextPoint(x, y, 0)
        scalars.InsertNextValue(v)
    pd = vtk.vtkPolyData()
    pd.SetPoints(pts)
    pd.GetPointData().SetScalars(scalars)

    shepard = vtk.vtkShepardMethod()
    shepard.SetInputData(pd)
    # The toolkit samples volumes only: three thin layers about the points' plane, of which the
    # middle one is the grid.
    cell_z = (max(xs) - min(xs)) / (GRID - 1)
    shepard.SetModelBounds(min(xs), max(xs), min(ys), max(ys), -cell_z, cell_z)
    shepard.SetSampleDimensions(GRID, GRID, 3)
    shepard.SetMaximumDistance(1.0 / (GRID - 1))
    shepard.SetPowerParameter(2.0)
    plane = vtk.vtkExtractVOI()
    plane.SetInputConnection(shepard.GetOutputPort())
    plane.SetVOI(0, GRID - 1, 0, GRID - 1, 1, 1)
    plane.Update()
    lo, hi = plane.GetOutput().GetScalarRange()

    table = vtk.vtkLookupTable()
    table.SetHueRange(0.667, 0.0)
    table.SetTableRange(lo, hi)
    table.Build()
    colours = vtk.vtkImageMapToColors()
    colours.SetInputConnection(plane.GetOutputPort())
    colours.SetLookupTable(table)
    colours.SetOutputFormatToRGB()
    big = vtk.vtkImageResize()
    big.SetInputConnection(colours.GetOutputPort())
    big.SetOutputDimensions(8 * GRID, 8 * GRID, 1)
    big.InterpolateOff()
    writer = vtk.vtkPNGWriter()
    writer.SetInputConnection(big.GetOutputPort())
    writer.SetFileName("voxel_scatter_toolkit.png")
    writer.Write()
    print(f"voxel_scatter_toolkit.png: VTK {vtk.vtkVersion.GetVTKVersion()} vtkShepardMethod, "
          f"values {lo:.3f} to {hi:.3f}")


if __name__ == "__main__":
    main()
