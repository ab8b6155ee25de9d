#!/usr/bin/env python3
"""The streamlines of examples/advect_swirl.v drawn by a general-purpose toolkit (VTK's Python
bindings), to set beside the example's advect_swirl/lines.png: the swirl (-y, x, 0.4) on the
same 16^3 grid over [-1,1]^3, twelve lines from the same ring of seeds (classical Runge-Kutta),
each coloured by the angle of its seed about the box's axis (measured as the example measures
it: from the y axis, turning towards x) with a blue-to-red hue ramp, the
box's outline, seen through the same matrix. The toolkit is only a measuring stick and never a
dependency: without it the script says so and exits 1.

    python3 examples/advect_swirl_toolkit.py advect_swirl/lines_toolkit.png
"""
import math
import sys

try:
    import vtkmodules.all as vtk
except ImportError:
    print("advect_swirl_toolkit: the VTK Python bindings are not installed; nothing drawn")
    sys.exit(1)

N = 16
SEEDS = 12
# The example's object matrix, rows acting on row vectors.
MAT = [[1.228728, 0.745941, -0.430207], [-0.860365, 1.064000, -0.614300], [0, 0.75, 1.299038]]


def swirl():
    img = vtk.vtkImageData()
    img.SetDimensions(N, N, N)
    h = 2.0 / (N - 1)
    img.SetSpacing(h, h, h)
    img.SetOrigin(-1, -1, -1)
    v = vtk.vtkFloatArray()
    v.SetName("velocity")
    v.SetNumberOfComponents(3)
    for k in range(N):
        for j in range(N):
            for i in range(N):
                x, y = -1 + i * h, -1 + j * h
                v.InsertNextTuple3(-y, x, 0.4)
    img.GetPointData().SetVectors(v)
    return img


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "lines_toolkit.png"
    seeds = vtk.vtkPoints()
    start_angles = []
    for s in range(SEEDS):
        a = 2 * math.pi * s / SEEDS
        x, y = math.cos(a), math.sin(a)
        seeds.InsertNextPoint(0.6 * x, 0.6 * y, -0.95)
        t = math.acos(max(-1.0, min(1.0, y)))
        start_angles.append(t if x > 1e-9 else 2 * math.pi - t if x < -1e-9 else t)
    seed_set = vtk.vtkPolyData()
    seed_set.SetPoints(seeds)

    tracer = vtk.vtkStreamTracer()
    tracer.SetInputData(swirl())
    tracer.SetSourceData(seed_set)
    tracer.SetIntegratorTypeToRungeKutta4()
    tracer.SetIntegrationDirectionToForward()
    tracer.SetMaximumPropagation(20)
    tracer.SetInitialIntegrationStep(0.05)
    tracer.SetIntegrationStepUnit(vtk.vtkStreamTracer.CELL_LENGTH_UNIT)
    tracer.Update()
    lines = tracer.GetOutput()

    # Every point takes the angle of its line's seed.
    seed_ids = lines.GetCellData().GetArray("SeedIds")
    angle = vtk.vtkFloatArray()
    angle.SetName("start_angle")
    angle.SetNumberOfTuples(lines.GetNumberOfPoints())
    for c in range(lines.GetNumberOfCells()):
        seed = int(seed_ids.GetTuple1(c))
        ids = lines.GetCell(c).GetPointIds()
        for p in range(ids.GetNumberOfIds()):
            angle.SetTuple1(ids.GetId(p), start_angles[seed])
    lines.GetPointData().SetScalars(angle)
    print("toolkit: %d streamlines, %d points" % (lines.GetNumberOfCells(), lines.GetNumberOfPoints()))

    lut = vtk.vtkLookupTable()
    lut.SetHueRange(2.0 / 3.0, 0.0)
    lut.Build()
    mapper = vtk.vtkPolyDataMapper()
    mapper.SetInputData(lines)
    mapper.SetLookupTable(lut)
    mapper.SetScalarRange(0, 2 * math.pi)
    actor = vtk.vtkActor()
    actor.SetMapper(mapper)
    actor.GetProperty().SetLineWidth(3)
    box = vtk.vtkOutlineSource()
    box.SetBounds(-1, 1, -1, 1, -1, 1)
    box_mapper = vtk.vtkPolyDataMapper()
    box_mapper.SetInputConnection(box.GetOutputPort())
    box_actor = vtk.vtkActor()
    box_actor.SetMapper(box_mapper)

    # The toolkit's matrices act on column vectors: the transpose of the example's.
    m = vtk.vtkMatrix4x4()
    for r in range(3):
        for c in range(3):
            m.SetElement(c, r, MAT[r][c])
    for a in (actor, box_actor):
        a.SetUserMatrix(m)

    ren = vtk.vtkRenderer()
    ren.SetBackground(0.05, 0.05, 0.1)
    ren.AddActor(actor)
    ren.AddActor(box_actor)
    ren.GetActiveCamera().ParallelProjectionOn()
    ren.ResetCamera()
    win = vtk.vtkRenderWindow()
    win.SetOffScreenRendering(1)
    win.SetSize(640, 480)
    win.AddRenderer(ren)
    win.Render()
    grab = vtk.vtkWindowToImageFilter()
    grab.SetInput(win)
    grab.Update()
    writer = vtk.vtkPNGWriter()
    writer.SetFileName(out)
    writer.SetInputConnection(grab.GetOutputPort())
    writer.Write()
    return 0


if __name__ == "__main__":
    sys.exit(main())
