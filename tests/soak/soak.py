#!/usr/bin/env python3
"""Fault-injection soak: many extractions of generated tables from the simulated SAP system.

Each run gets a fresh system file with a generated table, random faults (time-outs,
communication failures, failed reconnections, non-retryable failures that can hit a secondary
reader), random block sizes, row windows, filters and throttling, and sometimes a Ctrl+C at a
random moment. Its CSV is compared with the rows computed here from the database alone. In some
runs by key ranges a second user writes the table meanwhile; those runs must keep the rules of a
snapshot: untouched rows exactly once, touched rows at most once and from one version (or
counted in the run's warning), no key twice, exit 0.

Prints: runs, rows, faults injected, faults survived, runs failed with a clear message, runs
stopped, rows lost, rows doubled, wrong rows, hangs. Exits 1 when a row was lost, doubled or
wrong, a run hung, or a run ended in a way the soak cannot explain.
"""
import argparse
import csv
import io
import os
import random
import re
import signal
import sqlite3
import subprocess
import sys
import tempfile
import threading
import time

NULL = "<NULL>"
ALPHABET = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 ,;\"'&<>\u00fc\u00e9\u20ac-_/"
BLANKS = " \t\n\r\0"


def random_text(rng, width):
    kind = rng.random()
    if kind < 0.08:
        return None  # initial value
    if kind < 0.14:
        return " " * rng.randint(0, width)
    n = rng.randint(1, width + 5)  # sometimes longer than the field: cut by the system
    text = "".join(rng.choice(ALPHABET) for _ in range(n))
    if rng.random() < 0.1:
        text = "  " + text
    return text


def make_table(rng, wide):
    """Field list [(name, inttype, leng)] and rows of values."""
    fields = [("KEYNR", "N", 10)]
    count = rng.randint(8, 14) if wide else rng.randint(2, 6)
    for i in range(count):
        width = rng.choice([1, 3, 10, 40, 60, 80]) if wide else rng.choice([1, 5, 20, 40, 126, 127, 200])
        fields.append((f"F{i:02d}", "C", width))
    nrows = rng.randint(0, 400)
    rows = []
    for r in range(nrows):
        rows.append([r + 1] + [random_text(rng, f[2]) for f in fields[1:]])
    return fields, rows


def rendered(value, inttype, leng, empty_to_null):
    """The cell the plug-in must deliver for a stored value."""
    if inttype == "N":
        text = str(value).rjust(leng, "0")[-leng:]
    else:
        text = "" if value is None else value[:leng]
    text = text.strip(BLANKS)
    if text == "":
        return NULL if empty_to_null else ""
    return text


def write_system(sapsim_tool, path, fields, rows, faults, options_width, key_fields=1, shuffled_seed=None):
    # The simulator writes its own schema: the soak only fills it in.
    subprocess.run([sapsim_tool, "create", "empty", path], check=True)
    db = sqlite3.connect(path)
    db.executemany("INSERT INTO sim_system (name, value) VALUES (?, ?)",
                   [("ashost", "127.0.0.1"), ("sysnr", "50")])
    if shuffled_seed is not None:
        db.executemany("INSERT INTO sim_system (name, value) VALUES (?, ?)",
                       [("row_order", "shuffled"), ("row_order_seed", str(shuffled_seed))])
    db.execute("INSERT INTO sim_users (client, user, password) VALUES ('800', 'SOAK', 'soak')")
    db.execute("INSERT INTO sim_authorizations (user, tabname) VALUES ('SOAK', '*')")
    db.executemany(
        "INSERT INTO sim_functions (name, data_width, options_width, has_return) VALUES (?, ?, ?, ?)",
        [("BBP_RFC_READ_TABLE", 512, options_width, 0), ("ZRFC_READ_TABLE", 4096, 255, 1),
         ("EM_GET_NUMBER_OF_ENTRIES", None, None, 0)],
    )
    db.execute("INSERT INTO sim_tables (tabname, tabclass, ddtext) VALUES ('ZSOAK', 'TRANSP', 'Soak table')")
    for pos, (name, inttype, leng) in enumerate(fields, start=1):
        db.execute(
            "INSERT INTO sim_fields (tabname, position, fieldname, inttype, leng, decimals, keyflag, fieldtext)"
            " VALUES ('ZSOAK', ?, ?, ?, ?, 0, ?, ?)",
            (pos, name, inttype, leng, 1 if pos <= key_fields else 0, f"Text of {name}"),
        )
    db.execute('CREATE TABLE "ZSOAK" (' + ", ".join(f'"{f[0]}"' for f in fields) + ")")
    db.executemany(
        'INSERT INTO "ZSOAK" VALUES (' + ", ".join("?" for _ in fields) + ")", rows
    )
    db.executemany("INSERT INTO sim_faults (op, function, nth, count, code, grp, key, message)"
                   " VALUES (?, ?, ?, ?, ?, ?, ?, ?)", faults)
    db.commit()
    db.close()


def random_faults(rng, function):
    faults = []
    for _ in range(rng.choice([0, 0, 1, 1, 2, 3])):
        kind = rng.random()
        nth = rng.randint(1, 8)
        count = rng.randint(1, 3)
        if kind < 0.35:
            faults.append(("invoke", function, nth, count, 5, 1, "TIME_OUT", "simulated time-out"))
        elif kind < 0.65:
            faults.append(("invoke", function, nth, count, 1, 4, "RFC_COMMUNICATION_FAILURE",
                           "simulated communication failure"))
        elif kind < 0.85:
            faults.append(("open", None, rng.randint(2, 5), count, 1, 4, "RFC_COMMUNICATION_FAILURE",
                           "partner not reached"))
        else:
            faults.append(("invoke", function, nth, 1, 3, 2, "SYSTEM_FAILURE", "simulated dump"))
    return faults


KEY_GROUPS = [None, "", "A", "B'", " c", "\u00e9t", "''", "ZZ"]


def with_group_key(rng, fields, rows):
    """The table with a text key field in front of KEYNR: quotes, blanks, non-ASCII, initial."""
    fields = [("KGRP", "C", 4)] + fields
    rows = [[rng.choice(KEY_GROUPS)] + r for r in rows]
    return fields, rows


def key_order(row, key_fields):
    """How a row sorts by key: the text key without trailing blanks, then the number."""
    if key_fields == 2:
        group = "" if row[0] is None else row[0][:4].rstrip(" ")
        return (group, row[1])
    return (row[0],)


class Writer(threading.Thread):
    """A second user of the table while a run reads it: inserts at the top of the key, deletes and
    changes, a transaction every few milliseconds. Keeps every version of every row it touched."""

    def __init__(self, path, fields, rows, seed):
        super().__init__(daemon=True)
        self.path, self.fields, self.rng = path, fields, random.Random(seed)
        self.keynr = [f[0] for f in fields].index("KEYNR")
        self.current = {r[self.keynr]: list(r) for r in rows}
        self.versions = {k: [list(r)] for k, r in self.current.items()}
        self.touched = set()
        self.next_key = max(self.current, default=0) + 1
        self.stopping = threading.Event()
        self.commits = 0
        self.error = None

    def run(self):
        try:
            db = sqlite3.connect(self.path, timeout=10)
            while not self.stopping.is_set():
                self.one_change(db)
                db.commit()
                self.commits += 1
                time.sleep(self.rng.uniform(0.001, 0.005))
            db.close()
        except Exception as e:  # the soak reports it: a writer that cannot write tests nothing
            self.error = e

    def one_change(self, db):
        kind = self.rng.random()
        names = [f[0] for f in self.fields]
        if kind < 0.4 or not self.current:
            row = [None] * len(self.fields)
            for i, (name, inttype, leng) in enumerate(self.fields):
                row[i] = random_text(self.rng, leng) if inttype == "C" else None
            if names[0] == "KGRP":
                row[0] = self.rng.choice(KEY_GROUPS)
            row[self.keynr] = self.next_key
            self.next_key += 1
            db.execute('INSERT INTO "ZSOAK" VALUES (' + ", ".join("?" for _ in row) + ")", row)
        else:
            key = self.rng.choice(list(self.current))
            if kind < 0.6:
                db.execute('DELETE FROM "ZSOAK" WHERE "KEYNR" = ?', (key,))
                del self.current[key]
                self.touched.add(key)
                return
            row = list(self.current[key])
            # Several fields at once, so that one change spans column groups.
            for i, (name, inttype, leng) in enumerate(self.fields):
                if inttype == "C" and i > 0 and self.rng.random() < 0.5 and name != "KGRP":
                    row[i] = random_text(self.rng, leng)
            sets = ", ".join(f'"{n}" = ?' for n in names)
            db.execute(f'UPDATE "ZSOAK" SET {sets} WHERE "KEYNR" = ?', row + [key])
        self.current[row[self.keynr]] = row
        self.versions.setdefault(row[self.keynr], []).append(row)
        self.touched.add(row[self.keynr])


def check_snapshot(writer, body, fields, key_fields, empty_to_null, errors):
    """The rules of a snapshot for a run beside a writer: figures to add (lost, doubled, wrong)."""
    def render(row):
        return [rendered(v, f[1], f[2], empty_to_null) for v, f in zip(row, fields)]
    keynr = writer.keynr
    lost = doubled = wrong = mixed = 0
    seen = {}
    last = None
    for row in body:
        key = int(row[keynr])
        if key in seen:
            doubled += 1
            continue
        seen[key] = row
        versions = writer.versions.get(key)
        if versions is None:
            wrong += 1
            continue
        order = key_order(versions[0], key_fields)
        if last is not None and order <= last:
            wrong += 1
        last = order
        shown = [render(v) for v in versions]
        if row in shown:
            continue
        if key in writer.touched and all(any(s[i] == c for s in shown) for i, c in enumerate(row)):
            mixed += 1
        else:
            wrong += 1
    for key, versions in writer.versions.items():
        if key not in writer.touched and key not in seen:
            lost += 1
    named = re.search(r"(\d[\d,]*) rows? of table ZSOAK changed while", errors)
    counted = int(named.group(1).replace(",", "")) if named else 0
    # A row of two moments that the warning does not count is a wrong row.
    wrong += max(0, mixed - counted)
    return lost, doubled, wrong


def graph_xml(settings, filter_text):
    attrs = " ".join(f"{k}='{v}'" for k, v in settings.items())
    body = f"\t<filter>{filter_text}</filter>\n" if filter_text else ""
    return f"<?xml version='1.0' encoding='UTF-8'?>\n<SAPReader {attrs}>\n{body}</SAPReader>\n"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", default=os.path.join(os.path.dirname(__file__), "..", "..", "build", "bin"))
    parser.add_argument("--seconds", type=float, default=float(os.environ.get("SOAK_SECONDS", "90")))
    parser.add_argument("--seed", type=int, default=int(os.environ.get("SOAK_SEED", str(int(time.time())))))
    args = parser.parse_args()
    run_tool = os.path.join(args.bin, "orvanto-run")
    sapsim_tool = os.path.join(args.bin, "sapsim", "sapsim")
    rng = random.Random(args.seed)
    figures = dict(runs=0, rows=0, faults_injected=0, faults_survived=0, failed_clearly=0,
                   stopped=0, rows_lost=0, rows_doubled=0, rows_wrong=0, hangs=0, unexplained=0,
                   live_runs=0, live_commits=0)
    bad_runs = 0

    def bad_so_far():
        return sum(figures[k] for k in ("rows_lost", "rows_doubled", "rows_wrong", "hangs", "unexplained"))

    deadline = time.monotonic() + args.seconds
    work = tempfile.mkdtemp(prefix="orvanto-soak-")
    print(f"soak: seed {args.seed} (SOAK_SEED={args.seed} repeats it), {args.seconds:.0f} s, work folder {work}",
          flush=True)
    while time.monotonic() < deadline:
        run = figures["runs"]
        bad_before = bad_so_far()
        wide = rng.random() < 0.35
        fields, rows = make_table(rng, wide)
        # Reading by key ranges, on a system that answers in a fresh order at every call.
        key_mode = rng.random() < 0.4
        key_fields = 1
        if key_mode and rng.random() < 0.5:
            fields, rows = with_group_key(rng, fields, rows)
            key_fields = 2
        function = "BBP_RFC_READ_TABLE" if wide or rng.random() < 0.5 else "ZRFC_READ_TABLE"
        faults = random_faults(rng, function)
        # A second user writes the table during some key-range runs, over the whole table (no
        # window, no filter) and without faults, so that the run must succeed.
        live = key_mode and rng.random() < 0.35
        if live:
            faults = []
        system = os.path.join(work, f"system-{run}.sqlite")
        write_system(sapsim_tool, system, fields, rows, faults, 72, key_fields,
                     rng.randint(1, 1 << 30) if key_mode else None)
        empty_to_null = rng.random() < 0.4
        block = rng.choice([1, 7, 50, 100, 1000, 200000])
        skips = 0 if live else rng.choice([0, 0, 3, 25])
        limit = 0 if live else rng.choice([0, 0, 1, 60, 150])
        use_filter = not live and rng.random() < 0.3
        settings = {
            "tableName": "zsoak", "login": "SOAK", "password": "soak", "abapFunction": function,
            "maxExtractSize": block, "rowSkips": skips, "rowCount": limit,
            "nRetry": rng.randint(1, 3), "sleepTime": 1, "outputColumnName": 0,
            "sleepTime2": 1 if rng.random() < 0.05 else 0,
        }
        if empty_to_null:
            settings["emptyToNull"] = 1
        if key_mode:
            settings["keyRanges"] = 1
            settings["parallelReads"] = rng.choice([1, 2, 4])
            # Every call is throttled, and there are more calls than blocks: one call a group.
            if settings["sleepTime2"]:
                settings["maxExtractSize"] = block = max(block, len(rows) + 1)
        filter_text = "F00 LIKE 'a%'" if use_filter else ""
        f00 = [f[0] for f in fields].index("F00")
        selected = [r for r in rows if not use_filter or (r[f00] is not None and r[f00][:fields[f00][2]].startswith("a"))]
        if key_mode:
            selected.sort(key=lambda r: key_order(r, key_fields))
        window = selected[skips:]
        if limit:
            window = window[:limit]
        # A throttled run waits a second after each block: a few blocks only, or a sound run of
        # hundreds of blocks would outlast the hang limit.
        if settings["sleepTime2"] and len(window) > 10 * block:
            settings["maxExtractSize"] = block = -(-len(window) // 10)
        graph = os.path.join(work, f"graph-{run}.xml")
        with open(graph, "w", encoding="utf-8") as f:
            f.write(graph_xml(settings, filter_text))
        expected = [[rendered(v, f[1], f[2], empty_to_null) for v, f in zip(r, fields)] for r in window]
        names = [f[0] for f in fields]

        env = dict(os.environ, SAPSIM_SYSTEM=system)
        stop_after = rng.uniform(0.05, 1.5) if rng.random() < 0.2 and not live else None
        writer = Writer(system, fields, rows, rng.randint(1, 1 << 30)) if live else None
        if writer:
            settings["sleepTime2"] = 0
            with open(graph, "w", encoding="utf-8") as f:
                f.write(graph_xml(settings, filter_text))
            writer.start()
        started = time.monotonic()
        proc = subprocess.Popen([run_tool, "-q", "--plain-passwords", "--null", NULL, graph],
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)
        stopped = False
        try:
            if stop_after is not None:
                try:
                    proc.wait(timeout=stop_after)
                except subprocess.TimeoutExpired:
                    proc.send_signal(signal.SIGINT)
                    stopped = True
            out, err = proc.communicate(timeout=60)
        except subprocess.TimeoutExpired:
            if writer:
                writer.stopping.set()
            proc.kill()
            out, err = proc.communicate()
            figures["hangs"] += 1
            print(f"run {run}: HANG (graph {graph}, system {system})", flush=True)
            figures["runs"] += 1
            bad_runs += 1
            continue
        if writer:
            writer.stopping.set()
            writer.join()
        figures["runs"] += 1
        figures["faults_injected"] += len(faults)
        text = out.decode("utf-8")
        errors = err.decode("utf-8", "replace")
        got = list(csv.reader(io.StringIO(text, newline="")))
        header, body = (got[0], got[1:]) if got else ([], [])
        if header and sorted(header) != sorted(names):
            figures["unexplained"] += 1
            print(f"run {run}: wrong header {header}", flush=True)
            bad_runs += 1
            continue
        if header:
            order = [header.index(n) for n in names]
            body = [[row[i] for i in order] for row in body]
        figures["rows"] += len(body)
        rc = proc.returncode
        if writer:
            figures["live_runs"] += 1
            figures["live_commits"] += writer.commits
            lost, doubled, wrong = check_snapshot(writer, body, fields, key_fields, empty_to_null,
                                                  errors)
            figures["rows_lost"] += lost
            figures["rows_doubled"] += doubled
            figures["rows_wrong"] += wrong
            if rc != 0 or writer.error:
                figures["unexplained"] += 1
                print(f"run {run}: beside a writer, exit {rc}, writer {writer.error!r}: "
                      f"{errors[-300:]!r}", flush=True)
            if bad_so_far() > bad_before:
                bad_runs += 1
                print(f"run {run}: broke the snapshot rules: {lost} lost, {doubled} doubled, "
                      f"{wrong} wrong (graph {graph}, system {system})", flush=True)
            else:
                os.remove(system)
                os.remove(graph)
            continue
        # Delivered rows must be the expected rows from the first one on, each once.
        seen = set()
        for i, row in enumerate(body):
            key = tuple(row)
            if key in seen:
                figures["rows_doubled"] += 1
            seen.add(key)
            if i >= len(expected) or row != expected[i]:
                figures["rows_wrong"] += 1
        if rc == 0 and not stopped:
            missing = max(0, len(expected) - len(body))
            figures["rows_lost"] += missing
            if faults:
                figures["faults_survived"] += len(faults)
            if missing:
                print(f"run {run}: {missing} rows lost (graph {graph}, system {system})", flush=True)
        elif rc == 130 or (stopped and rc in (0, 1)):
            figures["stopped"] += 1
        elif rc == 1 and "error:" in errors:
            figures["failed_clearly"] += 1
        else:
            figures["unexplained"] += 1
            print(f"run {run}: exit {rc} without a clear message: {errors[-300:]!r}", flush=True)
        if bad_so_far() > bad_before:
            bad_runs += 1
            print(f"run {run}: bad rows (graph {graph}, system {system})", flush=True)
        elapsed = time.monotonic() - started
        if elapsed > 30:
            print(f"run {run}: slow ({elapsed:.1f} s)", flush=True)
        if bad_so_far() == bad_before:
            os.remove(system)
            os.remove(graph)

    print("soak figures: " + ", ".join(f"{k.replace('_', ' ')} {v}" for k, v in figures.items()), flush=True)
    print(f"soak: {figures['runs'] - bad_runs} passed, {bad_runs} failed (SOAK_SEED={args.seed} repeats this run)")
    return 1 if bad_runs else 0


if __name__ == "__main__":
    sys.exit(main())
