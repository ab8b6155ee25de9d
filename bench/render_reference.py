#!/usr/bin/env python3
"""The whole job of bench/render_pipeline_bench.cpp done by a general-purpose toolkit (VTK's
Python bindings), as one process, to set the program's time against: read the two-component
float volume of a field file, take the isosurface of component 0, colour it by component 1
through a lookup table, draw it at side x side pixels without anti-aliasing off screen and write
the picture as PNG.

    render_reference.py VOLUME PNG SIDE LEVEL LOW HIGH [THREADS]

THREADS (default 1) is the number of threads of the toolkit's pools (llvmpipe's follow
LP_NUM_THREADS). VOLUME is the benchmark's field file (a header ended by two form feeds, then the node values,
two floats per node, x fastest). Prints the surface's triangle count. The toolkit is only a
measuring stick and never a dependency: without it the script says so and exits 3; without a
display to draw on (its off-screen windows need one; Xvfb will do) it exits 4.
"""
import os
import sys


def main():
    if len(sys.argv) not in (7, 8):
        print(__doc__)
        return 2
    threads = int(sys.argv[7]) if len(sys.argv) == 8 else 1
    volume, png = sys.argv[1], sys.argv[2]
    side = int(sys.argv[3])
    level, low, high = (float(a) for a in sys.argv[4:7])
    try:
        import vtkmodules.all as vtk
    except ImportError:
        print("render_reference: the VTK Python bindings are not installed")
        return 3
    if not os.environ.get("DISPLAY"):
        print("render_reference: no display to draw on (DISPLAY is not set)")
        return 4
    vtk.vtkSMPTools.Initialize(threads)
    vtk.vtkMultiThreader.SetGlobalMaximumNumberOfThreads(threads)

    # The header: "dimN = n" lines, ended by two form feeds.
    with open(volume, "rb") as f:
        head = f.read(4096)
    end = head.index(b"\f\f") + 2
    dims = {}
    for line in head[:end].decode("ascii", "replace").splitlines():
        key, _, value = line.partition("=")
        if key.strip().startswith("dim"):
            dims[key.strip()] = int(value)
    n = [dims["dim1"], dims["dim2"], dims["dim3"]]

    reader = vtk.vtkImageReader()
    reader.SetFileName(volume)
    reader.SetHeaderSize(end)
    reader.SetDataScalarTypeToFloat()
    reader.SetNumberOfScalarComponents(2)
    reader.SetDataByteOrderToLittleEndian()
    reader.SetFileDimensionality(3)
    reader.SetDataExtent(0, n[0] - 1, 0, n[1] - 1, 0, n[2] - 1)
    reader.SetDataSpacing(1.0 / (n[0] - 1), 1.0 / (n[1] - 1), 1.0 / (n[2] - 1))
    reader.Update()

    # The two components as arrays of their own: the first is contoured, the second carried
    # onto the surface.
    def component(k, name):
        e = vtk.vtkImageExtractComponents()
        e.SetInputConnection(reader.GetOutputPort())
        e.SetComponents(k)
        e.Update()
        a = e.GetOutput().GetPointData().GetScalars()
        a.SetName(name)
        return a

    image = vtk.vtkImageData()
    image.CopyStructure(reader.GetOutput())
    image.GetPointData().AddArray(component(1, "colour"))
    image.GetPointData().SetScalars(component(0, "level"))

    surface = vtk.vtkFlyingEdges3D()
    surface.SetInputData(image)
    surface.SetValue(0, level)
    surface.ComputeNormalsOn()
    surface.ComputeScalarsOff()
    surface.InterpolateAttributesOn()
    surface.Update()

    mapper = vtk.vtkPolyDataMapper()
    mapper.SetInputConnection(surface.GetOutputPort())
    mapper.SetScalarModeToUsePointFieldData()
    mapper.SelectColorArray("colour")
    mapper.SetScalarRange(low, high)
    mapper.ScalarVisibilityOn()
    actor = vtk.vtkActor()
    actor.SetMapper(mapper)
    renderer = vtk.vtkRenderer()
    renderer.AddActor(actor)
    window = vtk.vtkRenderWindow()
    window.SetOffScreenRendering(1)
    window.SetMultiSamples(0)
    window.SetSize(side, side)
    window.AddRenderer(renderer)
    renderer.ResetCamera()
    window.Render()

    grab = vtk.vtkWindowToImageFilter()
    grab.SetInput(window)
    grab.ReadFrontBufferOff()
    grab.Update()
    writer = vtk.vtkPNGWriter()
    writer.SetFileName(png)
    writer.SetInputConnection(grab.GetOutputPort())
    writer.Write()
    print(surface.GetOutput().GetNumberOfCells())
    return 0


if __name__ == "__main__":
    sys.exit(main())
