#!/usr/bin/env python3
"""Hits of the segment index in order, from each source of candidates, against SQLite.

One segment of 20,000 rows (two loads) of the group of index_sqlite_test.py; a table of
WHERE texts, each picked to take one way to its hits: the keys of an equality, the
records a few keys reach from the start, every record in order, or the records some keys
reach once the first 4096 records have been read in order. SQLite runs the same WHERE on the same rows; the IDs must come in the
same order as the rows were loaded, and a query stopped after n hits must have given the
first n of them.
usage: index_sources_test.py <qel_idx_probe> <testdata folder>
"""
import os
import random
import shutil
import sqlite3
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import index_sqlite_test as base  # noqa: E402

ROWS = 20000
SEGMENT = "SEG1"
LIMITS = [1, 7, 4100]

# (our WHERE text, the SQLite body, or None when it is the same), restriction.
QUERIES = [
    ("CNT = 7", None, ""),
    ("CNT = 7 AND AMOUNT > 0", None, ""),
    ("CNT IN ( 7 ) ", "CNT IN (7)", ""),
    ("CNT BETWEEN 7 AND 7 AND TAG <> 'A'", None, ""),
    ("TAG = 'AB' AND CNT = 7", None, ""),
    ("CNT = 7 AND TAG = 'AB'", None, ""),
    ("TAG = 'A' AND CNT BETWEEN 0 AND 10", None, ""),
    ("CNT = 123456", None, ""),
    ("AMOUNT BETWEEN 10 AND 11", None, ""),
    ("AMOUNT >= 99.5", None, ""),
    ("NAME LIKE 'AB%'", None, ""),
    ("NAME LIKE 'a%' AND AMOUNT < 0", None, ""),
    ("NAME LIKE '%B'", None, ""),
    ("CNT NOT IN ( 1 , 2 , 3 ) ", "CNT NOT IN (1, 2, 3)", ""),
    ("NOT CNT = 7", None, ""),
    ("CNT <> 7 AND AMOUNT BETWEEN -1 AND 1", None, ""),
    ("CNT = 7 OR AMOUNT < -99.5", None, ""),
    ("CNT = 7 OR NAME LIKE '%a'", None, ""),
    ("( CNT = 7 OR CNT = 8 ) AND NOT TAG = 'A'", None, ""),
    ("CNT < -45 AND AMOUNT > 50", None, ""),
    ("CNT > 2147483647", None, ""),
    ("SMALL IN ( 32767 , -32768 ) ", "SMALL IN (32767, -32768)", ""),
    ("DAY BETWEEN 20200301 AND 20200310", None, ""),
    ("DAY = 20200305 AND CNT = 7", None, ""),
    ("STAMP = 5 OR STAMP = 6", None, ""),
    ("STAMP BETWEEN 1600000000 AND 1600100000", None, ""),
    ("NAME = 'ABC' AND NAME <> 'ABC'", None, ""),
    ("", None, ""),
    ("AMOUNT > 0", None, "CNT = 7"),
    ("AMOUNT BETWEEN 10 AND 20", None, "TAG = 'A' OR TAG = 'B'"),
    ("CNT = 7", None, "NOT AMOUNT BETWEEN -5 AND 5"),
    ("", None, "CNT = 7 OR CNT = -7"),
    # Few keys from the start: a narrow prefix, an OR of narrow ranges, within a restriction.
    ("NAME LIKE 'ABC%'", None, ""),
    ("NAME LIKE 'ABC%' OR AMOUNT BETWEEN 10 AND 10.2", None, ""),
    ("AMOUNT BETWEEN 10 AND 10.5 AND NOT TAG = 'A'", None, ""),
    ("NAME LIKE 'AB%'", None, "AMOUNT BETWEEN -1 AND -0.5"),
]


def main():
    probe, testdata = sys.argv[1], sys.argv[2]
    rng = random.Random(4711)
    gen = base.Rows(rng)
    rows = [gen.row(i) for i in range(ROWS)]
    work = tempfile.mkdtemp(prefix="qel_index_sources_")
    failures = 0
    try:
        archive = os.path.join(work, "archive")
        shutil.copytree(os.path.join(testdata, "archive"), archive)
        base.add_group(archive)
        os.makedirs(os.path.join(work, "registry"))
        env = dict(os.environ, QEL_REGISTRY_DIR=os.path.join(work, "registry"),
                   QEL_EVENTLOG_FILE=os.path.join(work, "events.log"))
        commands = [base.row_command(SEGMENT, r) for r in rows[:ROWS // 3]] + ["FLUSH"]
        commands += [base.row_command(SEGMENT, r) for r in rows[ROWS // 3:]] + ["FLUSH"]
        checks = []
        for ours, sql, restriction in QUERIES:
            where = "WHERE " + ours if ours else ""
            for limit in [None] + LIMITS:
                commands.append(f"QUERY {base.hexed(where)} {base.hexed(restriction)}" +
                                ("" if limit is None else f" {limit}"))
                checks.append((ours, ours if sql is None else sql, restriction, limit))
        done = subprocess.run([probe, archive, str(base.AGID), SEGMENT],
                              input=("\n".join(commands) + "\n").encode(), capture_output=True, env=env,
                              timeout=50)
        if done.returncode != 0:
            print(f"probe exit {done.returncode}: {done.stderr.decode()[-2000:]}")
            return 1
        answers = done.stdout.decode().split("\n")[:-1]
        loads = [a for a in answers if a.startswith("LOADED")]
        if loads != [f"LOADED {SEGMENT} 0 {ROWS // 3}", f"LOADED {SEGMENT} 0 {ROWS - ROWS // 3}"]:
            print(f"loads: {loads}")
            return 1
        answers = answers[2:]
        if len(answers) != len(checks):
            print(f"probe gave {len(answers)} answers for {len(checks)} queries")
            return 1

        db = sqlite3.connect(":memory:")
        db.execute("PRAGMA case_sensitive_like = ON")
        types = {"S": "TEXT", "D": "REAL", "I": "INTEGER", "N": "INTEGER", "B": "INTEGER"}
        stored = [i for i, (_, k, *_) in enumerate(base.FIELDS) if k in types]
        db.execute("CREATE TABLE t (SEQ INTEGER, " +
                   ", ".join(f"{base.FIELDS[i][0]} {types[base.FIELDS[i][1]]}" for i in stored) + ")")
        db.executemany(f"INSERT INTO t VALUES (?, {', '.join('?' * len(stored))})",
                       [[n] + [r[i] for i in stored] for n, r in enumerate(rows)])
        sizes = []
        for (ours, sql, restriction, limit), answer in zip(checks, answers):
            body = " AND ".join(f"({b})" for b in (restriction, sql) if b)
            expected = [x for (x,) in db.execute(f"SELECT ID FROM t {'WHERE ' + body if body else ''} ORDER BY SEQ")]
            if limit is None:
                sizes.append(len(expected))
            else:
                expected = expected[:limit]
            got = [int(x) for x in answer[3:].split()] if answer.startswith("OK") else None
            if got != expected:
                failures += 1
                if failures <= 20:
                    where = f"{ours!r} within {restriction!r}" + ("" if limit is None else f", first {limit}")
                    print(f"{where}\n  ours   {answer[:160]}\n  SQLite {expected[:20]} ({len(expected)} rows)")
        print(f"{len(QUERIES)} clauses over {ROWS} rows ({min(sizes)} to {max(sizes)} hits), each whole and "
              f"stopped after {LIMITS} hits: {failures} disagreements")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
