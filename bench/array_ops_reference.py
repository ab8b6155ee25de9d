#!/usr/bin/env python3
"""The array benchmarks' work done by a general-purpose toolkit (VTK's Python bindings), where
it has the same operation, to set bench/array_ops_bench.cpp's figures against: the same 256^3
float array; downsizing by 2 and 3 on each axis and by 2 on the last (vtkExtractVOI with a
sample rate), nearest-node resampling onto 171^3 (vtkImageReslice, nearest neighbour),
masking by the array's own values between 0 and 1.5 with -1 outside (vtkImageThreshold),
blending two arrays at 0.3 (vtkImageWeightedSum), filtering the array as one list with the
weights 1 2 1 (vtkImageSeparableConvolution along the only axis of a 1-D image), and the
extraction of one and of three components of the array seen as 4M four-component nodes
(vtkImageExtractComponents).

Prints one line per operation: the median wall and processor times of a few runs in
milliseconds and the rate in source values per second of processor time, as the C++ benchmark
counts them. The toolkit is only a measuring stick and never a dependency: without it the
script says so and exits 0. Debian's package is python3-vtk9 (for the system interpreter:
/usr/bin/python3 bench/array_ops_reference.py).
"""
import statistics
import sys
import time

try:
    import vtkmodules.all as vtk
except ImportError:
    print("array_ops_reference: the VTK Python bindings are not installed; nothing measured")
    sys.exit(0)

SIDE = 256  # as kSide
VALUES = SIDE ** 3
RUNS = 5


def timed(label, make):
    """Runs make() RUNS times (a fresh filter each time) and prints the medians of the wall
    and of the processor time (the figure to compare on a machine that other work shares)."""
    wall, cpu = [], []
    for _ in range(RUNS):
        f = make()
        t0, c0 = time.perf_counter(), time.process_time()
        f.Update()
        wall.append(time.perf_counter() - t0)
        cpu.append(time.process_time() - c0)
    w, c = statistics.median(wall), statistics.median(cpu)
    print(f"{label:64s} {w * 1e3:9.2f} ms  cpu {c * 1e3:9.2f} ms"
          f"  {VALUES / c / 1e9:6.2f} G values/s")
    return c


def field(function):
    """A SIDE^3 float image at unit spacing whose point scalars are function of x, y, z."""
    img = vtk.vtkImageData()
    img.SetDimensions(SIDE, SIDE, SIDE)
    calc = vtk.vtkArrayCalculator()
    calc.SetInputData(img)
    calc.SetAttributeTypeToPointData()
    calc.AddCoordinateScalarVariable("x", 0)
    calc.AddCoordinateScalarVariable("y", 1)
    calc.AddCoordinateScalarVariable("z", 2)
    calc.SetFunction(function)
    calc.SetResultArrayName("v")
    calc.SetResultArrayType(vtk.VTK_FLOAT)
    calc.Update()
    out = vtk.vtkImageData()
    out.SetDimensions(SIDE, SIDE, SIDE)
    out.GetPointData().SetScalars(calc.GetOutput().GetPointData().GetArray("v"))
    return out


def reshaped(img, dims, comps):
    """The same values as an image of other dimensions and components per node."""
    arr = vtk.vtkFloatArray()
    arr.DeepCopy(img.GetPointData().GetScalars())
    arr.SetNumberOfComponents(comps)
    arr.SetNumberOfTuples(VALUES // comps)
    out = vtk.vtkImageData()
    out.SetDimensions(*dims)
    out.GetPointData().SetScalars(arr)
    return out


def main():
    print(f"VTK {vtk.vtkVersion.GetVTKVersion()}, median of {RUNS} runs, one thread")
    vtk.vtkSMPTools.Initialize(1)
    vtk.vtkMultiThreader.SetGlobalMaximumNumberOfThreads(1)

    # The benchmark's field; the second array of the blend is any other.
    vol = field("sin(0.05*x)*cos(0.03*y)+0.01*z")
    other = field("cos(0.05*x)*sin(0.03*y)-0.01*z")
    line = reshaped(vol, (VALUES, 1, 1), 1)
    quads = reshaped(vol, (SIDE, SIDE, SIDE // 4), 4)

    def voi(rates):
        def make():
            f = vtk.vtkExtractVOI()
            f.SetInputData(vol)
            f.SetVOI(0, SIDE - 1, 0, SIDE - 1, 0, SIDE - 1)
            f.SetSampleRate(*rates)
            return f
        return make

    timed("downsize by 2 (vtkExtractVOI)", voi((2, 2, 2)))
    timed("downsize by 3 (vtkExtractVOI)", voi((3, 3, 3)))
    timed("downsize the last axis by 2 (vtkExtractVOI)", voi((1, 1, 2)))

    def reslice():
        f = vtk.vtkImageReslice()
        f.SetInputData(vol)
        f.SetInterpolationModeToNearestNeighbor()
        f.SetOutputSpacing(255 / 170, 255 / 170, 255 / 170)
        f.SetOutputOrigin(0, 0, 0)
        f.SetOutputExtent(0, 170, 0, 170, 0, 170)
        return f

    timed("resample onto 171^3, nearest node (vtkImageReslice)", reslice)

    def threshold():
        f = vtk.vtkImageThreshold()
        f.SetInputData(vol)
        f.ThresholdBetween(0.0, 1.5)
        f.ReplaceInOff()
        f.ReplaceOutOn()
        f.SetOutValue(-1.0)
        f.SetOutputScalarTypeToFloat()
        return f

    timed("mask between 0 and 1.5, -1 outside (vtkImageThreshold)", threshold)

    def weighted():
        f = vtk.vtkImageWeightedSum()
        f.AddInputData(vol)
        f.AddInputData(other)
        f.SetWeight(0, 0.7)
        f.SetWeight(1, 0.3)
        f.NormalizeByWeightOff()
        return f

    timed("blend two arrays at 0.3 (vtkImageWeightedSum)", weighted)

    def convolve():
        f = vtk.vtkImageSeparableConvolution()
        f.SetInputData(line)
        k = vtk.vtkFloatArray()
        for w in (0.25, 0.5, 0.25):
            k.InsertNextValue(w)
        f.SetXKernel(k)
        return f

    timed("filter as one list, weights 1 2 1 (vtkImageSeparableConvolution)", convolve)

    def components(*which):
        def make():
            f = vtk.vtkImageExtractComponents()
            f.SetInputData(quads)
            f.SetComponents(*which)
            return f
        return make

    timed("one component of four (vtkImageExtractComponents)", components(1))
    timed("components 2, 1, 0 of four (vtkImageExtractComponents)", components(2, 1, 0))


if __name__ == "__main__":
    main()
