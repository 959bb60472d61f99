#!/usr/bin/env python3
"""Prints every statement whose EXPLAIN QUERY PLAN differs between databases.

Usage: compare_plans.py STATEMENTS_FILE DB [DB ...]
STATEMENTS_FILE holds one statement a line (planner_stability_bench writes it
with PARLIVO_PLANNER_BENCH_SQL); the databases are the files it keeps with
PARLIVO_PLANNER_BENCH_KEEP. Parameters are left unbound (NULL), so the
full-text index's own statements, whose plans depend on their values, may
show differences that are not real.
"""
import subprocess
import sys

SKIP = ("COMMIT", "BEGIN", "PRAGMA", "SAVEPOINT", "RELEASE", "ROLLBACK", "ANALYZE")


def plan(db, sql):
    r = subprocess.run(["sqlite3", db], input="EXPLAIN QUERY PLAN " + sql + ";", capture_output=True, text=True)
    return r.stdout + r.stderr


def main():
    statements = sorted({line.strip() for line in open(sys.argv[1]) if line.strip()})
    dbs = sys.argv[2:]
    differing = 0
    for sql in statements:
        if sql.upper().startswith(SKIP):
            continue
        plans = [plan(db, sql) for db in dbs]
        if len(set(plans)) > 1:
            differing += 1
            print("=== " + sql)
            for db, p in zip(dbs, plans):
                print("-- " + db + "\n" + p)
    print(f"{differing} of {len(statements)} statements plan differently")


if __name__ == "__main__":
    main()
