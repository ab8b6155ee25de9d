#!/usr/bin/env python3
"""The scene of bench/gl_scene_bench.cpp drawn by a general-purpose toolkit (VTK's Python
bindings), to set the program's first frame and redraw against: the isosurface of about a
million triangles of the same gyroid-like field on N^3 points, coloured by the same second value
through a lookup table, lit, turned by the same matrix, drawn at side x side pixels without
anti-aliasing off screen and read back.

    gl_scene_reference.py N SIDE REPEATS [HALF [PNG]]

Prints one line of figures, in milliseconds:

    triangles T cold_first_ms C first_ms F redraw_ms R first_cpu_ms P cold_first_cpu_ms Q
    redraw_cpu_ms S

cold_first_ms is the very first frame (the toolkit's shaders compiled on the way); first_ms the
median of REPEATS frames after the surface was marked changed, so that the toolkit maps its
colours and builds its vertex buffers again, drawn and read back, as the program's first frame
converts and compiles its display list; redraw_ms the median of REPEATS frames of an unchanged
scene. first_cpu_ms, cold_first_cpu_ms and redraw_cpu_ms are the processor times of the same
frames, all the process's threads together: steadier than the clock on a busy machine (with
LP_NUM_THREADS=0 llvmpipe draws in the calling thread, where the benchmark's CPU column counts
it too). The surface itself is made before any timing, as in the benchmark. With HALF the
camera is the program's parallel view of the redraw benchmark: looking down z at the middle,
HALF world units from the middle to an edge of the frame (the field then spans -1..1 on each
axis, as the program's does); without it the camera is fitted to the surface. With PNG the last
redraw is written there, to be set beside the program's picture (the benchmark writes both when
KT_REDRAW_PICTURES names a folder). The toolkit is only a measuring stick and never a
dependency: without it the script says so and exits 3; without a display to draw on (its
off-screen windows need one; Xvfb will do) it exits 4.
"""
import math
import os
import sys
import time


def median(values):
    v = sorted(values)
    n = len(v)
    return v[n // 2] if n % 2 else 0.5 * (v[n // 2 - 1] + v[n // 2])


def gyroid_actor(vtk, n, half):
    """The lit, coloured isosurface of the benchmarks' gyroid-like field on n^3 points, turned
    by their matrix: (surface, actor). With half the field spans -1..1 on each axis, as the
    program's does."""
    # The field on points 0..n-1 per axis, as the benchmark fills it: x fastest; with the
    # program's camera placed on -1..1 as the program's field is.
    grid = vtk.vtkImageData()
    grid.SetDimensions(n, n, n)
    h = 2.0 / (n - 1) if half else 1.0
    grid.SetOrigin(*((-1, -1, -1) if half else (0, 0, 0)))
    grid.SetSpacing(h, h, h)
    k = 2 * math.pi * 3.4 / (n - 1)

    def computed(name, formula):
        calc = vtk.vtkArrayCalculator()
        calc.SetInputData(grid)
        calc.SetAttributeTypeToPointData()
        calc.AddCoordinateScalarVariable("x", 0)
        calc.AddCoordinateScalarVariable("y", 1)
        calc.AddCoordinateScalarVariable("z", 2)
        calc.SetFunction(formula)
        calc.SetResultArrayName(name)
        calc.SetResultArrayType(vtk.VTK_FLOAT)
        calc.Update()
        return calc.GetOutput().GetPointData().GetArray(name)

    # The formulas count nodes from 0 along each axis: node i lies at -1 + h i with the
    # program's camera, so there i is (x + 1) / h.
    ix, iy, iz = (("(%s+1)/%r" % (a, h)) if half else a for a in "xyz")
    level = computed("level", "sin(%r*%s)*cos(%r*%s)+sin(%r*%s)*cos(%r*%s)+sin(%r*%s)*cos(%r*%s)"
                     % (k, ix, k, iy, k, iy, k, iz, k, iz, k, ix))
    colour = computed("colour", "(%s+%s+%s)/%r" % (ix, iy, iz, 3.0 * (n - 1)))
    grid.GetPointData().AddArray(colour)
    grid.GetPointData().SetScalars(level)

    contour = vtk.vtkFlyingEdges3D()
    contour.SetInputData(grid)
    contour.SetValue(0, 0.0)
    contour.ComputeNormalsOn()
    contour.ComputeScalarsOff()
    contour.InterpolateAttributesOn()
    contour.Update()
    surface = vtk.vtkPolyData()
    surface.ShallowCopy(contour.GetOutput())

    mapper = vtk.vtkPolyDataMapper()
    mapper.SetInputData(surface)
    mapper.SetScalarModeToUsePointFieldData()
    mapper.SelectColorArray("colour")
    mapper.SetScalarRange(0.0, 1.0)
    # Blue at the low end and red at the high end, as the program's default datamap.
    lut = vtk.vtkLookupTable()
    lut.SetHueRange(0.667, 0.0)
    lut.Build()
    mapper.SetLookupTable(lut)
    mapper.ScalarVisibilityOn()
    actor = vtk.vtkActor()
    actor.SetMapper(mapper)
    # The benchmark's matrix acts on row vectors; the toolkit's on columns.
    rows = [0.6, 0.2, -0.3, 0, 0, 0.55, 0.37, 0, 0.35, -0.33, 0.53, 0, 0, 0, 0, 1]
    matrix = vtk.vtkMatrix4x4()
    for r in range(4):
        for c in range(4):
            matrix.SetElement(r, c, rows[4 * c + r])
    actor.SetUserMatrix(matrix)
    return surface, actor


def parallel_camera(renderer, half):
    """The program's camera for the scene: looking down the z axis, parallel, half the view's
    height `half`."""
    camera = renderer.GetActiveCamera()
    camera.ParallelProjectionOn()
    camera.SetPosition(0, 0, 12)
    camera.SetFocalPoint(0, 0, 0)
    camera.SetViewUp(0, 1, 0)
    camera.SetParallelScale(half)
    renderer.ResetCameraClippingRange()


def main():
    if len(sys.argv) not in (4, 5, 6):
        print(__doc__)
        return 2
    n, side, repeats = (int(a) for a in sys.argv[1:4])
    half = float(sys.argv[4]) if len(sys.argv) >= 5 else None
    png = sys.argv[5] if len(sys.argv) == 6 else None
    try:
        import vtkmodules.all as vtk
    except ImportError:
        print("gl_scene_reference: the VTK Python bindings are not installed")
        return 3
    if not os.environ.get("DISPLAY"):
        print("gl_scene_reference: no display to draw on (DISPLAY is not set)")
        return 4
    vtk.vtkSMPTools.Initialize(1)
    vtk.vtkMultiThreader.SetGlobalMaximumNumberOfThreads(1)

    surface, actor = gyroid_actor(vtk, n, half)
    renderer = vtk.vtkRenderer()
    renderer.SetBackground(0.1, 0.1, 0.15)
    renderer.AddActor(actor)
    window = vtk.vtkRenderWindow()
    window.SetOffScreenRendering(1)
    window.SetMultiSamples(0)
    window.SetSize(side, side)
    window.AddRenderer(renderer)
    if half:
        parallel_camera(renderer, half)
    else:
        renderer.ResetCamera()
    pixels = vtk.vtkUnsignedCharArray()

    cpu = []  # processor time of each frame, all threads of the process

    def frame():
        c0 = time.process_time()
        t0 = time.perf_counter()
        window.Render()
        window.GetRGBACharPixelData(0, 0, side - 1, side - 1, 0, pixels)
        cpu.append(1e3 * (time.process_time() - c0))
        return 1e3 * (time.perf_counter() - t0)

    cold = frame()
    first = []
    for _ in range(repeats):
        surface.Modified()
        first.append(frame())
    first_cpu = median(cpu[1:])
    redraw = [frame() for _ in range(repeats)]
    redraw_cpu = median(cpu[1 + repeats:])
    if png:
        shot = vtk.vtkWindowToImageFilter()
        shot.SetInput(window)
        shot.ReadFrontBufferOff()
        shot.Update()
        writer = vtk.vtkPNGWriter()
        writer.SetFileName(png)
        writer.SetInputConnection(shot.GetOutputPort())
        writer.Write()
    print("triangles %d cold_first_ms %.1f first_ms %.1f redraw_ms %.1f first_cpu_ms %.1f "
          "cold_first_cpu_ms %.1f redraw_cpu_ms %.1f"
          % (surface.GetNumberOfCells(), cold, median(first), median(redraw), first_cpu, cpu[0],
             redraw_cpu))
    return 0


if __name__ == "__main__":
    sys.exit(main())
