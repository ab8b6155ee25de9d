#!/usr/bin/env python3
"""The principal stresses of examples/data/plate_hole.fld drawn by a general-purpose toolkit
(VTK's Python bindings, Debian's python3-vtk9), to set beside plate_hole_stress.png: an
octahedron (a diamond) at every node stretched along the principal directions by the principal
stresses (vtkTensorGlyph scales by the stresses themselves, where the program's glyphs take
their square roots), coloured by the largest one, seen from above. Also prints the largest principal stress over the
plate, which the program's example prints too.

Run from the top folder, on a display (xvfb-run will do):
    xvfb-run -a /usr/bin/python3 examples/plate_hole_stress_vtk.py
It writes plate_hole_stress_vtk.png (640 x 480).
"""
import struct
import sys

try:
    import vtkmodules.all as vtk
except ImportError:
    print("plate_hole_stress_vtk: the VTK Python bindings are not installed; nothing drawn")
    sys.exit(1)


def read_field(path):
    with open(path, "rb") as f:
        data = f.read()
    head, body = data.split(b"\f\f", 1)
    keys = {}
    for line in head.decode("ascii").splitlines():
        if "=" in line and not line.startswith("#"):
            k, v = line.split("=", 1)
            keys[k.strip()] = v.strip()
    nr, nt, veclen = int(keys["dim1"]), int(keys["dim2"]), int(keys["veclen"])
    n = nr * nt
    values = struct.unpack("<%df" % (n * veclen), body[: 4 * n * veclen])
    coords = struct.unpack("<%df" % (2 * n), body[4 * n * veclen: 4 * n * (veclen + 2)])
    return nr, nt, values, coords[:n], coords[n:]


def main():
    nr, nt, values, xs, ys = read_field("examples/data/plate_hole.fld")
    n = nr * nt
    points = vtk.vtkPoints()
    tensors = vtk.vtkFloatArray()
    tensors.SetNumberOfComponents(9)
    tensors.SetName("stress")
    for i in range(n):
        points.InsertNextPoint(xs[i], ys[i], 0.0)
        xx, yy, zz, xy, yz, zx = values[6 * i: 6 * i + 6]
        tensors.InsertNextTuple9(xx, xy, zx, xy, yy, yz, zx, yz, zz)
    grid = vtk.vtkStructuredGrid()
    grid.SetDimensions(nr, nt, 1)
    grid.SetPoints(points)
    grid.GetPointData().SetTensors(tensors)

    diamond = vtk.vtkPlatonicSolidSource()
    diamond.SetSolidTypeToOctahedron()
    glyphs = vtk.vtkTensorGlyph()
    glyphs.SetInputData(grid)
    glyphs.SetSourceConnection(diamond.GetOutputPort())
    glyphs.SetScaleFactor(0.06)
    glyphs.ExtractEigenvaluesOn()
    glyphs.ColorGlyphsOn()
    glyphs.SetColorModeToEigenvalues()
    glyphs.ClampScalingOn()
    glyphs.SetMaxScaleFactor(3.0)
    glyphs.Update()

    # The toolkit colours each glyph by its node's largest principal stress times the factor.
    lo, hi = glyphs.GetOutput().GetPointData().GetScalars().GetRange()
    print("largest principal stress %.4f (toolkit)" % (hi / glyphs.GetScaleFactor()))

    lut = vtk.vtkLookupTable()
    lut.SetHueRange(0.667, 0.0)
    lut.Build()
    mapper = vtk.vtkPolyDataMapper()
    mapper.SetInputConnection(glyphs.GetOutputPort())
    mapper.SetLookupTable(lut)
    mapper.SetScalarRange(lo, hi)
    actor = vtk.vtkActor()
    actor.SetMapper(mapper)
    renderer = vtk.vtkRenderer()
    renderer.AddActor(actor)
    renderer.SetBackground(0.1, 0.1, 0.15)
    window = vtk.vtkRenderWindow()
    window.SetOffScreenRendering(1)
    window.SetSize(640, 480)
    window.AddRenderer(renderer)
    renderer.ResetCamera()
    window.Render()
    shot = vtk.vtkWindowToImageFilter()
    shot.SetInput(window)
    shot.Update()
    writer = vtk.vtkPNGWriter()
    writer.SetFileName("plate_hole_stress_vtk.png")
    writer.SetInputConnection(shot.GetOutputPort())
    writer.Write()
    return 0


if __name__ == "__main__":
    sys.exit(main())
