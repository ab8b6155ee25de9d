#!/usr/bin/env python3
"""The threaded isosurface's work done by a general-purpose toolkit (VTK's Python bindings), to
set bench/mt_iso_bench.cpp's figures against; that benchmark runs this script itself, one case
per run:

  flying_edges FILE M THREADS LEVEL
      the isosurface at LEVEL of the M^3 float field in FILE (the benchmark's own bytes, raw,
      x fastest) over the unit cube, by vtkFlyingEdges3D on THREADS threads of the toolkit's
      pool; no normals, gradients or scalars, as the benchmark's kernel makes none.

Prints "seconds=<median of the runs> items=<triangles>" for the filter's update alone, the data
made beforehand and the filter run once before the timed runs (so the memory it frees is kept
for reuse, as the benchmark's own runs keep theirs). The time is wall time: the point is how
soon the threads finish. The toolkit is only a measuring stick and never a dependency: without
it the script says so and exits 1.
"""
import statistics
import sys
import time

try:
    import vtkmodules.all as vtk
except ImportError:
    print("mt_iso_reference: the VTK Python bindings are not installed; nothing measured")
    sys.exit(1)

RUNS = 9


def flying_edges(path, m, threads, level):
    vtk.vtkSMPTools.Initialize(threads)
    reader = vtk.vtkImageReader()
    reader.SetFileName(path)
    reader.SetDataScalarTypeToFloat()
    reader.SetDataByteOrderToLittleEndian()
    reader.SetFileDimensionality(3)
    reader.SetNumberOfScalarComponents(1)
    reader.SetHeaderSize(0)
    reader.SetDataExtent(0, m - 1, 0, m - 1, 0, m - 1)
    h = 1.0 / (m - 1)
    reader.SetDataSpacing(h, h, h)
    reader.SetDataOrigin(0, 0, 0)
    reader.Update()
    img = vtk.vtkImageData()
    img.DeepCopy(reader.GetOutput())
    if img.GetNumberOfPoints() != m * m * m:
        print("mt_iso_reference: %s does not hold %d^3 floats" % (path, m))
        sys.exit(1)
    fe = vtk.vtkFlyingEdges3D()
    fe.SetInputData(img)
    fe.SetValue(0, level)
    fe.ComputeNormalsOff()
    fe.ComputeGradientsOff()
    fe.ComputeScalarsOff()
    fe.Update()
    times = []
    for _ in range(RUNS):
        fe.Modified()
        t0 = time.perf_counter()
        fe.Update()
        times.append(time.perf_counter() - t0)
    return statistics.median(times), fe.GetOutput().GetNumberOfCells()


def main():
    if len(sys.argv) == 6 and sys.argv[1] == "flying_edges":
        seconds, items = flying_edges(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]),
                                      float(sys.argv[5]))
        print("seconds=%.9f items=%d" % (seconds, items))
        return 0
    print(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main())
