#!/usr/bin/python3
"""A measuring stick for poly_read_bench.cpp: a general-purpose toolkit's readers on the same files.

Times VTK's vtkSTLReader, vtkOBJReader and vtkPLYReader (Debian's python3-vtk9; a measuring
stick only, never a dependency of the program) on the files the benchmark writes and keeps when
KT_POLY_BENCH_DIR is set:

    KT_POLY_BENCH_DIR=/tmp/polybench build/release/bench/kt_bench --benchmark_filter=Stl\|Obj\|Ply
    bench/poly_read_reference.py /tmp/polybench

vtkSTLReader merges coincident points by default, as the triangle reader does for ASCII STL; the
binary STL is timed with merging on and off. Prints the median of five reads of each file, in
seconds and MB/s.
"""
import os
import statistics
import sys
import time

try:
    from vtkmodules.vtkIOGeometry import vtkOBJReader, vtkSTLReader
    from vtkmodules.vtkIOPLY import vtkPLYReader
except ImportError:
    print("python3-vtk9 is not installed: nothing to compare with")
    sys.exit(0)


def timed(make, path, runs=5):
    times = []
    cells = 0
    for _ in range(runs):
        reader = make()
        reader.SetFileName(path)
        start = time.perf_counter()
        reader.Update()
        times.append(time.perf_counter() - start)
        cells = reader.GetOutput().GetNumberOfCells()
        points = reader.GetOutput().GetNumberOfPoints()
    return statistics.median(times), cells, points


def stl(merge):
    def make():
        r = vtkSTLReader()
        r.SetMerging(1 if merge else 0)
        return r
    return make


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.environ.get("KT_POLY_BENCH_DIR", "")
    cases = [
        ("binary STL, points merged", "torus_binary.stl", stl(True)),
        ("binary STL, not merged", "torus_binary.stl", stl(False)),
        ("ASCII STL, points merged", "torus_ascii.stl", stl(True)),
        ("OBJ", "torus.obj", vtkOBJReader),
        ("binary PLY", "torus_binary.ply", vtkPLYReader),
    ]
    for what, name, make in cases:
        path = os.path.join(folder, name)
        if not os.path.exists(path):
            print("%-28s %s is missing: run the benchmark with KT_POLY_BENCH_DIR" % (what, path))
            continue
        seconds, cells, points = timed(make, path)
        mb = os.path.getsize(path) / 1e6
        print("%-28s %8.3f s %8.1f MB/s  %d cells, %d points" % (what, seconds, mb / seconds,
                                                                cells, points))
    return 0


if __name__ == "__main__":
    sys.exit(main())
