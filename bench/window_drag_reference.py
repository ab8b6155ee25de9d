#!/usr/bin/env python3
"""The scene of bench/window_drag_bench.cpp in a general-purpose toolkit's window (VTK's Python
bindings), to set the program's redraws during a drag against: the gyroid-like isosurface of
gl_scene_reference.py on N^3 points, through the same parallel camera (HALF world units from the
middle to an edge), in a SIDE x SIDE window titled TITLE right of the program's, turned by the toolkit's own trackball
while the benchmark drags the pointer across it.

    window_drag_reference.py N SIDE HALF TITLE

Prints "triangles T" once the first picture is drawn, then waits for the pointer until it is
ended. Its rendering threads are llvmpipe's (LP_NUM_THREADS, set by the benchmark). The toolkit
is only a measuring stick and never a dependency: without it the script says so and exits 3;
without a display it exits 4.
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))


def main():
    if len(sys.argv) != 5:
        print(__doc__)
        return 2
    n, side = int(sys.argv[1]), int(sys.argv[2])
    half, title = float(sys.argv[3]), sys.argv[4]
    try:
        import vtkmodules.all as vtk
    except ImportError:
        print("window_drag_reference: the VTK Python bindings are not installed")
        return 3
    if not os.environ.get("DISPLAY"):
        print("window_drag_reference: no display to draw on (DISPLAY is not set)")
        return 4
    from gl_scene_reference import gyroid_actor, parallel_camera

    surface, actor = gyroid_actor(vtk, n, half)
    renderer = vtk.vtkRenderer()
    renderer.SetBackground(0.1, 0.1, 0.15)
    renderer.AddActor(actor)
    window = vtk.vtkRenderWindow()
    window.SetMultiSamples(0)
    window.SetSize(side, side)
    window.SetWindowName(title)
    # Beside the program's window (at the screen's left edge), so that neither covers the other.
    window.SetPosition(side + 40, 0)
    window.AddRenderer(renderer)
    parallel_camera(renderer, half)
    interactor = vtk.vtkRenderWindowInteractor()
    interactor.SetInteractorStyle(vtk.vtkInteractorStyleTrackballCamera())
    interactor.SetRenderWindow(window)
    interactor.Initialize()
    window.Render()
    print("triangles %d" % surface.GetNumberOfCells(), flush=True)
    interactor.Start()
    return 0


if __name__ == "__main__":
    sys.exit(main())
