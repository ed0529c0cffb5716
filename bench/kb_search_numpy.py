#!/usr/bin/python3
"""The numpy peer of bench_kb_search: exact brute force over the same float32 vectors.

Run bench_kb_search --dump=<folder> first, then: kb_search_numpy.py <folder> (Debian's python3, whose
numpy is python3-numpy)
One thread (the BLAS thread variables are set before numpy loads); row norms are computed once,
as ours are, and each search is matrix x query, the division by the norms and a top-6 selection.
"""
import os
import sys
import time

for variable in ("OPENBLAS_NUM_THREADS", "OMP_NUM_THREADS", "MKL_NUM_THREADS"):
    os.environ[variable] = "1"

import numpy as np  # noqa: E402

DIM = 1024


def main(folder):
    for rows in (10_000, 100_000):
        matrix = np.fromfile(os.path.join(folder, f"vectors_{rows}.f32"), dtype=np.float32).reshape(rows, DIM)
        queries = np.fromfile(os.path.join(folder, f"queries_{rows}.f32"), dtype=np.float32).reshape(-1, DIM)
        norms = np.sqrt(np.einsum("ij,ij->i", matrix, matrix))
        times = []
        for repeat in range(20):
            query = queries[repeat % len(queries)]
            start = time.perf_counter()
            scores = (matrix @ query) / (norms * np.sqrt(query @ query))
            best = np.argpartition(-scores, 6)[:6]
            best = best[np.argsort(-scores[best], kind="stable")]
            times.append(time.perf_counter() - start)
        times.sort()
        print(f"numpy rows={rows}: median {times[len(times) // 2] * 1000:.2f} ms, best {times[0] * 1000:.2f} ms")


if __name__ == "__main__":
    main(sys.argv[1])
