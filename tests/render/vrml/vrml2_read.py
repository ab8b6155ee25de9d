#!/usr/bin/env python3
# Reads a VRML 2.0 world with the general-purpose toolkit's VRML importer and prints what it
# found, one "key value" line each: shapes (actors), points, polygons, lines, vertices (point
# cells), coloured shapes (with per-point or per-cell colours), lights and cameras. With a
# second argument it also draws the world off screen into that PNG file (width x height from
# the third and fourth arguments, 320 x 240 by default), from the world's viewpoint.
# Exit status 2 when the toolkit is missing, 1 when the world does not read.
import sys

try:
    import vtk
except ImportError:
    print("no vtk")
    sys.exit(2)

path = sys.argv[1]
window = vtk.vtkRenderWindow()
window.SetOffScreenRendering(1)
importer = vtk.vtkVRMLImporter()
importer.SetFileName(path)
importer.SetRenderWindow(window)
errors = vtk.vtkStringOutputWindow()
vtk.vtkOutputWindow.SetInstance(errors)
importer.Update()
if errors.GetOutput().strip():
    print("error " + " ".join(errors.GetOutput().split()))
    sys.exit(1)
renderer = importer.GetRenderer()
if renderer is None:
    print("error no renderer")
    sys.exit(1)
actors = renderer.GetActors()
actors.InitTraversal()
counts = {"shapes": 0, "points": 0, "polygons": 0, "lines": 0, "vertices": 0, "coloured": 0}
for _ in range(actors.GetNumberOfItems()):
    actor = actors.GetNextActor()
    counts["shapes"] += 1
    mapper = actor.GetMapper()
    if mapper is None:
        continue
    mapper.Update()
    data = mapper.GetInput()
    if data is None:
        continue
    counts["points"] += data.GetNumberOfPoints()
    if hasattr(data, "GetNumberOfPolys"):
        counts["polygons"] += data.GetNumberOfPolys()
        counts["lines"] += data.GetNumberOfLines()
        counts["vertices"] += data.GetNumberOfVerts()
    if data.GetPointData().GetScalars() is not None or data.GetCellData().GetScalars() is not None:
        counts["coloured"] += 1
counts["lights"] = renderer.GetLights().GetNumberOfItems()
for k, v in counts.items():
    print(k, v)
if len(sys.argv) > 2:
    w = int(sys.argv[3]) if len(sys.argv) > 3 else 320
    h = int(sys.argv[4]) if len(sys.argv) > 4 else 240
    window.SetSize(w, h)
    window.Render()
    grab = vtk.vtkWindowToImageFilter()
    grab.SetInput(window)
    grab.Update()
    png = vtk.vtkPNGWriter()
    png.SetFileName(sys.argv[2])
    png.SetInputConnection(grab.GetOutputPort())
    png.Write()
