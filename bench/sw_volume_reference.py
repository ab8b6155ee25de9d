#!/usr/bin/env python3
"""The ray casting of bench/sw_volume_bench.cpp done by a general-purpose toolkit (VTK's Python
bindings), to set the software ray caster's figures against: the same N^3 byte volume (read
from the benchmark's raw file, x fastest) over the cube -1..1, clear below 70 and then a ramp
of opacity and colour, lit, trilinear, one sample per cell, turned 25 degrees about x and 35
about y and scaled by 0.55 in a parallel view of side x side pixels, by the toolkit's CPU ray
caster (vtkFixedPointVolumeRayCastMapper) on THREADS threads, off screen.

    sw_volume_reference.py FILE N SIDE THREADS REPEATS

Prints one line: "ms M" with M the median of REPEATS renders of an unchanged volume after a
first one (which builds what the mapper keeps), each read back. The toolkit is only a
measuring stick and never a dependency: without it the script says so and exits 3; without a
display to draw on (its off-screen windows need one; Xvfb will do) it exits 4.
"""
import os
import sys
import time


def median(values):
    v = sorted(values)
    n = len(v)
    return v[n // 2] if n % 2 else 0.5 * (v[n // 2 - 1] + v[n // 2])


def main():
    if len(sys.argv) != 6:
        print(__doc__)
        return 2
    path = sys.argv[1]
    n, side, threads, repeats = (int(a) for a in sys.argv[2:6])
    try:
        import vtkmodules.all as vtk
    except ImportError:
        print("sw_volume_reference: the VTK Python bindings are not installed")
        return 3
    if not os.environ.get("DISPLAY"):
        print("sw_volume_reference: no display to draw on (DISPLAY is not set)")
        return 4
    vtk.vtkMultiThreader.SetGlobalMaximumNumberOfThreads(threads)
    vtk.vtkMultiThreader.SetGlobalDefaultNumberOfThreads(threads)

    reader = vtk.vtkImageReader()
    reader.SetFileName(path)
    reader.SetDataScalarTypeToUnsignedChar()
    reader.SetNumberOfScalarComponents(1)
    reader.SetFileDimensionality(3)
    reader.SetHeaderSize(0)
    reader.SetDataExtent(0, n - 1, 0, n - 1, 0, n - 1)
    h = 2.0 / (n - 1)
    reader.SetDataSpacing(h, h, h)
    reader.SetDataOrigin(-1, -1, -1)
    reader.Update()

    opacity = vtk.vtkPiecewiseFunction()
    opacity.AddPoint(0, 0.0)
    opacity.AddPoint(69.9, 0.0)
    opacity.AddPoint(70, 0.0)
    opacity.AddPoint(255, 40.0 / 255.0)
    colour = vtk.vtkColorTransferFunction()
    colour.AddRGBPoint(0, 0.0, 1.0, 160 / 255.0)
    colour.AddRGBPoint(255, 1.0, 0.0, 160 / 255.0)
    prop = vtk.vtkVolumeProperty()
    prop.SetScalarOpacity(opacity)
    prop.SetColor(colour)
    prop.SetInterpolationTypeToLinear()
    # The table's opacities are per sample, one sample per cell, as the program takes them.
    prop.SetScalarOpacityUnitDistance(h)
    prop.ShadeOn()
    prop.SetAmbient(0.3)
    prop.SetDiffuse(0.7)
    prop.SetSpecular(0.0)

    mapper = vtk.vtkFixedPointVolumeRayCastMapper()
    mapper.SetInputConnection(reader.GetOutputPort())
    mapper.SetNumberOfThreads(threads)
    mapper.SetSampleDistance(h)
    mapper.SetInteractiveSampleDistance(h)
    mapper.AutoAdjustSampleDistancesOff()
    volume = vtk.vtkVolume()
    volume.SetMapper(mapper)
    volume.SetProperty(prop)
    transform = vtk.vtkTransform()
    transform.Scale(0.55, 0.55, 0.55)
    transform.RotateY(35)
    transform.RotateX(25)
    volume.SetUserTransform(transform)

    renderer = vtk.vtkRenderer()
    renderer.AddVolume(volume)
    camera = renderer.GetActiveCamera()
    camera.ParallelProjectionOn()
    camera.SetPosition(0, 0, 10)
    camera.SetFocalPoint(0, 0, 0)
    camera.SetViewUp(0, 1, 0)
    camera.SetParallelScale(1.0)
    renderer.ResetCameraClippingRange()
    window = vtk.vtkRenderWindow()
    window.SetOffScreenRendering(1)
    window.SetMultiSamples(0)
    window.SetSize(side, side)
    window.AddRenderer(renderer)
    pixels = vtk.vtkUnsignedCharArray()

    def frame():
        t0 = time.perf_counter()
        window.Render()
        window.GetRGBACharPixelData(0, 0, side - 1, side - 1, 0, pixels)
        return 1e3 * (time.perf_counter() - t0)

    frame()
    times = []
    for _ in range(repeats):
        volume.Modified()
        times.append(frame())
    print("ms %.2f" % median(times))
    return 0


if __name__ == "__main__":
    sys.exit(main())
