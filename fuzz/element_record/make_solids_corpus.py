#!/usr/bin/python3
"""Adds the cone, surface and solid seeds to the corpus of element_record: every cone of the
solids generator's designs, the surfaces and solids of projection and revolution with their
components as runs, and the hostile ones (a cone of radii 1e300, sweeps of 0 and NaN, a component
of class 3, a boundary count of 2^31, a line-string rule of one vertex), and each light cell of the
light generator with its texts and symbols as a run, one record or run a seed. The solid of 10^5
boundaries and the light of 10^4 texts are left out: their runs are larger than a seed should be."""
import pathlib
import sys

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent.parent / "cad" / "dgn" / "testdata" / "gen"))
import make_v8  # noqa: E402
import solids_gen  # noqa: E402
import light_gen  # noqa: E402

out = HERE / "corpus"
out.mkdir(exist_ok=True)
for i, record in enumerate(solids_gen.cone_records(make_v8)):
    (out / f"solids_cone_{i}.rec").write_bytes(record)
bodies = solids_gen.solid_records(make_v8)
starts = [i for i, r in enumerate(bodies) if r[4] in (solids_gen.SURFACE, solids_gen.SOLID)] + [len(bodies)]
for k in range(len(starts) - 1):
    run = bodies[starts[k]:starts[k + 1]]
    (out / f"solids_body_{k}.rec").write_bytes(run[0])
    (out / f"run_solids_body_{k}.rec").write_bytes(b"".join(run))
hostile = solids_gen.hostile_records(make_v8)
cut = next(i for i, r in enumerate(hostile) if r[4] == solids_gen.SOLID)
(out / "solids_cone_huge.rec").write_bytes(hostile[0])
(out / "run_solids_hostile.rec").write_bytes(b"".join(hostile[1:cut]))
for i, (name, origin, lines) in enumerate(light_gen.LIGHTS):
    run = light_gen.light_records(make_v8, 0x9000 + 0x100 * i, name, origin, lines)
    (out / f"run_light_{name.lower()}.rec").write_bytes(b"".join(run))
