"""Running a grid's cells on Dask: a LocalCluster on this machine, or an existing cluster.

Cells go to the workers in batches, a few per worker thread, each a task of its own. Every
batch's cells are appended to DIR/cells.jsonl, the run's journal, as soon as it returns. A run
that stops (Ctrl-C, SIGTERM, SIGHUP, a lost machine, a killed process) leaves the journal with
every cell finished so far; the next run over the same DIR reads it and computes only the
cells still missing.
"""

import contextlib
import dataclasses
import datetime
import fcntl
import itertools
import json
import logging
import math
import os
import platform
import re
import shlex
import signal
import socket
import sys
import time
import uuid
import warnings
from dataclasses import dataclass
from pathlib import Path

import vireo

from . import report
from .cells import compute_batch, warm_up
from .grid import load_grid, open_regular_file
from .progress import Progress

JOURNAL = "cells.jsonl"

# Batches per worker thread: enough for the threads to even out batches of unequal cost (each
# image's batches hold the same share of every filter, so they differ little), few enough that
# Dask's cost per task stays small beside the cells'. At 96 x 96 two workers gave 1.5 times one
# with two batches a thread, 1.1 to 1.2 times with four.
BATCHES_PER_THREAD = 2
# At most this many pixels (cells x pixels of their image) in one batch, so that a batch of
# large images stays short: the journal and the progress bar move at least that often, and a
# stop loses little.
BATCH_PIXELS = 1 << 22

# What a cluster or a terminal sends to stop a run: Ctrl-C; Slurm, `timeout`, systemd and
# `kill`; a closed terminal or a lost session. The runner stops on each the same way.
STOP_SIGNALS = (signal.SIGINT, signal.SIGTERM, signal.SIGHUP)

# Seconds the runner waits for a scheduler file that is not written yet (a batch script may
# start the scheduler and the runner together), by default.
SCHEDULER_FILE_WAIT = 60
# Seconds the runner waits for a scheduler that neither answers nor refuses.
SCHEDULER_TIMEOUT = 20


class RunError(RuntimeError):
    """A run that cannot start or cannot go on; the message says why."""


class Stopped(KeyboardInterrupt):
    """A stop signal other than Ctrl-C's, taken the way Python takes Ctrl-C."""

    def __init__(self, signum):
        super().__init__(signum)
        self.signum = signum


def stop_signal_of(stop):
    """The signal behind a KeyboardInterrupt: Ctrl-C's unless a Stopped names another."""
    return getattr(stop, "signum", signal.SIGINT)


@contextlib.contextmanager
def stop_signals_raise():
    """SIGTERM and SIGHUP raise Stopped, as SIGINT raises KeyboardInterrupt, while the block
    runs. After the first stop the three are ignored, so that the stop can close the cluster
    and write the results in order; a signal the process was started ignoring (nohup, a
    background job) stays ignored."""

    def stop(signum, frame):
        for s in STOP_SIGNALS:
            signal.signal(s, signal.SIG_IGN)
        raise Stopped(signum)

    previous = {}
    try:
        for s in STOP_SIGNALS:
            previous[s] = signal.getsignal(s)
            if previous[s] is not signal.SIG_IGN:
                signal.signal(s, stop)
        yield
    finally:
        for s, handler in previous.items():
            signal.signal(s, handler)


@contextlib.contextmanager
def _stop_signals_held():
    """Holds the stop signals back from this thread while the block runs, and delivers them
    when it ends. Threads and processes started in the block keep them blocked for good: the
    worker processes of a LocalCluster, which share the terminal's process group and the job's
    cgroup, ignore a stop sent to all of them, and this process stops the cluster in order.
    (Should this process die, they see their pipe to it close and quit.)"""
    from multiprocessing import resource_tracker

    old = signal.pthread_sigmask(signal.SIG_BLOCK, STOP_SIGNALS)
    try:
        # Starting multiprocessing's resource tracker unblocks SIGINT and SIGTERM in this
        # thread again (it ignores them itself); started here, the cluster finds it running.
        resource_tracker.ensure_running()
        signal.pthread_sigmask(signal.SIG_BLOCK, STOP_SIGNALS)
        yield
    finally:
        signal.pthread_sigmask(signal.SIG_SETMASK, old)


@contextlib.contextmanager
def _script_kept_from_workers():
    """Starts worker processes without the script that runs this one. multiprocessing's spawn
    runs the main script again in every new process, before its work, unless the script guards
    its top level with ``if __name__ == "__main__":``; a script that calls run() at its top
    level would start a cluster in each worker. The cells' code is the package's, so the workers
    need nothing of the script: while the cluster runs, the main module names no file to run."""
    main = sys.modules.get("__main__")
    hidden = {name: main.__dict__.pop(name) for name in ("__file__",) if main is not None and name in main.__dict__}
    spec = getattr(main, "__spec__", None)
    if spec is not None and not spec.name.endswith(".__main__"):
        main.__spec__ = None
    try:
        yield
    finally:
        if main is not None:
            main.__dict__.update(hidden)
            if spec is not None:
                main.__spec__ = spec


def _encode(value):
    """Measures as JSON has them: infinities as "INF" like `vireo compare --format json`."""
    if isinstance(value, float) and math.isinf(value):
        return "INF" if value > 0 else "-INF"
    return value


def _decode(value):
    return {"INF": math.inf, "-INF": -math.inf}.get(value, value) if isinstance(value, str) else value


def read_journal(out_dir):
    """The results of the journal by cell key. A last line cut short by a stopped run is
    dropped, and the journal rewritten without it, so that new lines start on a line of
    their own."""
    path = Path(out_dir) / JOURNAL
    if not path.exists():
        return {}
    done, good, damaged = {}, [], False
    for line in path.read_text(encoding="utf-8").splitlines(keepends=True):
        try:
            entry = json.loads(line)
            key, result = entry["key"], entry["result"]
        except (ValueError, KeyError, TypeError):
            damaged = True
            continue
        if not line.endswith("\n"):
            line += "\n"
        done[key] = {k: _decode(v) for k, v in result.items()}
        good.append(line)
    if damaged:
        temporary = path.with_suffix(".tmp")
        temporary.write_text("".join(good), encoding="utf-8")
        os.replace(temporary, path)
    return done


class Journal:
    def __init__(self, out_dir):
        self._file = open(Path(out_dir) / JOURNAL, "a", encoding="utf-8")

    def add(self, entries):
        """Appends (key, result) pairs, in one write."""
        lines = [json.dumps({"key": key, "result": {k: _encode(v) for k, v in r.items()}}) + "\n" for key, r in entries]
        self._file.write("".join(lines))
        self._file.flush()

    def close(self):
        self._file.close()


@dataclass
class RunSummary:
    cells: int  # in the grid
    reused: int  # taken from the journal
    computed: int  # in this run
    failed: int  # cells whose engine call failed (their rows say why)
    seconds: float  # from the first submission to the last result
    stop_signal: int = 0  # the signal that stopped the run, or 0
    workers: int = 0  # that computed cells in this run

    @property
    def interrupted(self):
        return self.stop_signal != 0


def _package_path():
    return str(Path(vireo.__file__).resolve().parent.parent)


def _looks_like_address(text):
    return "://" in text or re.fullmatch(r"[^/\s]+:\d+", text) is not None


def _read_scheduler_file(path, wait):
    """The address in a scheduler file, waiting up to `wait` seconds for the file to appear
    and for its address to be written."""
    deadline = time.monotonic() + wait
    while True:
        try:
            with open_regular_file(path) as file:
                address = json.loads(file.read().decode("utf-8"))["address"]
            if isinstance(address, str):
                return address
        except FileNotFoundError:
            pass
        except (json.JSONDecodeError, UnicodeDecodeError, KeyError, TypeError):
            pass  # not written whole yet
        except OSError as e:
            raise RunError(f"cannot read the scheduler file {path}: {e.strerror}") from None
        except ValueError as e:
            raise RunError(f"the scheduler file {e}") from None
        if time.monotonic() >= deadline:
            state = "holds no scheduler address" if path.exists() else "does not exist"
            raise RunError(
                f"the scheduler file {path} {state} after {wait:g} s; start `dask scheduler --scheduler-file "
                f"{path}` first, or give --scheduler the scheduler's address"
            )
        time.sleep(0.1)


def _scheduler_address(scheduler, wait=SCHEDULER_FILE_WAIT):
    """The address of --scheduler: itself, or the one its scheduler file holds. A scheduler
    that refuses connections or a host that does not exist fails at once; one that does not
    answer is left to the client's time-out."""
    from distributed.comm.addressing import parse_address, parse_host_port

    path = Path(scheduler)
    address = scheduler if not path.is_file() and _looks_like_address(scheduler) else _read_scheduler_file(path, wait)
    where = address if address == scheduler else f"{address} (from {scheduler})"
    try:
        protocol, location = parse_address(address)
        if protocol not in ("tcp", "tls"):
            return address
        host, port = parse_host_port(location)
    except ValueError as e:
        raise RunError(f"the scheduler address {where} is not valid: {e}") from None
    try:
        socket.create_connection((host, port), timeout=SCHEDULER_TIMEOUT).close()
    except ConnectionRefusedError:
        raise RunError(f"the scheduler at {where} refuses connections: is it running?") from None
    except socket.gaierror as e:
        raise RunError(f"cannot reach the scheduler at {where}: {e.strerror}") from None
    except OSError:
        pass  # the client waits, and says so
    return address


def import_failure(errors, who=None):
    """One line for the workers that cannot import the package: {worker address: exception}."""
    workers = sorted(errors)
    error = errors[workers[0]]
    if who is None:
        who = f"worker {workers[0]}" if len(workers) == 1 else f"{len(workers)} workers ({', '.join(workers)})"
    return (
        f"{who} cannot import the vireo package ({type(error).__name__}: {error}); "
        "start the workers with PYTHONPATH naming the package's folder (build/python)"
    )


def _check_workers(client):
    """Every worker imports the cells' code before the first batch goes out."""
    answers = client.run(exec, "import vireo.experiment.cells", {}, on_error="return")
    errors = {worker: e for worker, e in answers.items() if isinstance(e, BaseException)}
    if errors:
        raise RunError(import_failure(errors))


def _warm_workers(client, todo, threads, run_id):
    """Every worker runs one cell of each filter and noise of the run on a small image before
    the first batch goes out (cells.warm_up), so that the batches' times are the cells' own."""
    kinds = {}
    for cell, _ in todo:
        kinds.setdefault((cell.noise, cell.filter, cell.lab), cell)
    sample = list(kinds.values())
    futures = [
        client.submit(warm_up, sample, threads, key=f"vireo-warm-{run_id}-{n}", workers=[worker], allow_other_workers=False)
        for n, worker in enumerate(client.scheduler_info()["workers"])
    ]
    try:
        client.gather(futures)
    except ImportError as e:
        raise RunError(import_failure({"": e}, who="a worker that joined the run")) from None
    finally:
        client.cancel(futures)


def _start_client(workers, address):
    """A client of the scheduler at `address` (from _scheduler_address), or of a new LocalCluster."""
    import dask
    from dask.distributed import Client, LocalCluster

    if address:
        try:
            client = Client(address, timeout=f"{SCHEDULER_TIMEOUT}s")
        except (OSError, TimeoutError, ValueError) as e:
            raise RunError(f"cannot reach the scheduler at {address}: {e}") from None
        try:
            _check_workers(client)
        except BaseException:
            client.close()
            raise
        return client, None
    # Worker processes find the package where this process found it.
    paths = [_package_path(), *filter(None, os.environ.get("PYTHONPATH", "").split(os.pathsep))]
    os.environ["PYTHONPATH"] = os.pathsep.join(dict.fromkeys(paths))
    # Dask starts its workers with a 64 KiB trim threshold; the workers set their allocator
    # themselves (cells.steady_allocator), and ours need not start with it at all.
    environ = dask.config.get("distributed.nanny.pre-spawn-environ", {})
    environ = {k: v for k, v in environ.items() if k != "MALLOC_TRIM_THRESHOLD_"}
    with warnings.catch_warnings(), dask.config.set({"distributed.nanny.pre-spawn-environ": environ}):
        warnings.filterwarnings("ignore", message="Port .* is already in use")
        cluster = LocalCluster(
            n_workers=workers,
            threads_per_worker=1,
            processes=True,
            dashboard_address=None,
            # Failures reach us through the futures; at CRITICAL the workers stay quiet
            # when a stop cancels the tasks they still hold, which they log as errors.
            silence_logs=logging.CRITICAL,
        )
    client = None
    try:
        client = Client(cluster)
        # The new workers import the cells' code now, while the cluster starts, rather than
        # inside the first batch each one gets.
        _check_workers(client)
        return client, cluster
    except BaseException:
        if client is not None:
            client.close()
        cluster.close()
        raise


def _prepare_out_dir(out_dir):
    out = Path(out_dir)
    if out.exists() and not out.is_dir():
        raise RunError(f"{out} is not a folder")
    if out.exists() and (out / report.CSV).exists() and not (out / JOURNAL).exists():
        # Results of something else: not ours to replace.
        raise RunError(f"{out} holds {report.CSV} but no {JOURNAL}; choose another folder for this run")
    out.mkdir(parents=True, exist_ok=True)
    return out


def run(grid, out_dir, workers=None, scheduler=None, threads=None, progress=True, scheduler_wait=SCHEDULER_FILE_WAIT):
    """Computes the grid's missing cells, writes the results, tables, plots and report to
    out_dir, and returns the results as load(out_dir) does: a pandas DataFrame, one row per
    cell, with attrs["summary"] counting the cells computed, reused and failed.

    grid: a grid from load_grid or parse_grid, or the path of a GRID.json; workers: processes
    of the LocalCluster (default: one per processor); scheduler: the address or scheduler file
    of an existing cluster instead (a file that does not exist yet is waited for
    scheduler_wait seconds); threads: engine threads per cell (default: the processors shared
    among the local workers, 1 on an existing cluster).

    A script may call it at its top level, without ``if __name__ == "__main__":``: the local
    cluster's worker processes are started without running the script again. Ctrl-C writes
    the results of the finished cells and raises KeyboardInterrupt; calling run() again with
    the same out_dir computes only the cells still missing.
    """
    if isinstance(grid, (str, os.PathLike)):
        grid = load_grid(grid)
    summary = execute(grid, out_dir, workers, scheduler, threads, progress, scheduler_wait)
    if summary.interrupted:
        raise KeyboardInterrupt if summary.stop_signal == signal.SIGINT else Stopped(summary.stop_signal)
    frame = report.load(out_dir)
    frame.attrs["summary"] = dataclasses.asdict(summary)
    return frame


def execute(grid, out_dir, workers=None, scheduler=None, threads=None, progress=True,
            scheduler_wait=SCHEDULER_FILE_WAIT, command=None):
    """run() for the command line: the same work, and the RunSummary instead of the results.
    command: the command line the provenance records (default: this process's)."""
    out = _prepare_out_dir(out_dir)
    with _only_run_in(out):
        return _run(grid, out, workers, scheduler, threads, progress, scheduler_wait, command)


@contextlib.contextmanager
def _only_run_in(out):
    """Holds DIR for this run: two runs appending to one journal would each count the
    other's cells as missing."""
    with open(out / ".lock", "w") as lock:
        try:
            fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except BlockingIOError:
            raise RunError(f"another run is writing to {out}") from None
        yield


def _now():
    return datetime.datetime.now().astimezone().isoformat(timespec="seconds")


def _version(module):
    try:
        return __import__(module).__version__
    except ImportError:
        return None


def provenance(command):
    """What results.json and the report record of the software and the machine."""
    engine = vireo._engine
    return {
        "vireo": engine.__version__,
        "commit": engine.BUILD_COMMIT or None,
        "numpy": _version("numpy"),
        "dask": _version("dask"),
        "distributed": _version("distributed"),
        "python": platform.python_version(),
        "host": socket.gethostname(),
        "machine": platform.platform(),
        "processors": os.cpu_count(),
        "command": command or shlex.join([sys.executable, *sys.argv]),
    }


def _run(grid, out, workers, scheduler, threads, progress, scheduler_wait, command):
    started = _now()
    cells = grid.cells()
    keys = [c.key() for c in cells]
    done = read_journal(out)
    results = {k: done[k] for k in keys if k in done}
    todo = [(c, k) for c, k in zip(cells, keys) if k not in results]
    workers = workers or os.cpu_count() or 1
    if threads is None:
        threads = 1 if scheduler else max(1, (os.cpu_count() or 1) // workers)
    run_info = {
        **provenance(command),
        "started": started,
        "finished": None,
        "workers": None if scheduler else workers,
        "scheduler": scheduler,
        "engine_threads": threads,
        "seeds": list(grid.seeds),
        "images": [{"name": i.name, "width": i.width, "height": i.height} for i in grid.images],
    }
    report.write_grid(out, grid)

    summary = RunSummary(len(cells), len(results), 0, 0, 0.0)
    if todo:
        # For the cluster's whole life: the nanny starts a lost worker again.
        with _script_kept_from_workers():
            summary = _compute(grid, todo, results, out, workers, scheduler, threads, progress, summary, scheduler_wait)
    summary.failed = sum(1 for r in results.values() if "error" in r)
    rows = [dict(index=i, **c.parameters(), **results[k]) for i, (c, k) in enumerate(zip(cells, keys)) if k in results]
    run_info["finished"] = _now()
    if summary.workers:
        run_info["workers"] = summary.workers
    try:
        report.write_results(out, rows, grid, run_info)
        if not summary.interrupted:
            report.write_tables(out, grid, rows)
            papers = report.write_paper_tables(out, grid, rows)
            plots = report.write_plots(out, grid, rows, run_info)
            report.write_html(out, grid, rows, run_info, papers, plots)
    except KeyboardInterrupt as stop:
        # Every file is replaced whole, so those not reached yet keep their old contents.
        summary.stop_signal = summary.stop_signal or stop_signal_of(stop)
    return summary


def plan_batches(todo, pixels, threads):
    """The batches of (cell, key) pairs: about BATCHES_PER_THREAD per worker thread, each of
    one image and within BATCH_PIXELS. The cells of each filter are dealt out in turn over
    its image's batches, so that every batch holds as many of each filter (give or take one)
    and the batches cost about the same; taking every n-th cell instead would follow the
    grid's period (two batches of a grid of four filters would hold two filters each).
    pixels: of each image, by digest."""
    size = max(1, math.ceil(len(todo) / (BATCHES_PER_THREAD * max(1, threads))))
    batches = []
    for digest, group in itertools.groupby(todo, key=lambda pair: pair[0].image.digest):
        group = list(group)
        per_batch = max(1, min(size, BATCH_PIXELS // max(1, pixels[digest])))
        count = math.ceil(len(group) / per_batch)
        order = {}
        dealt = sorted(group, key=lambda pair: order.setdefault(pair[0].filter, len(order)))
        batches.extend(dealt[i::count] for i in range(count))
    return batches


def _compute(grid, todo, results, out, workers, scheduler, threads, progress, summary, scheduler_wait):
    from dask.distributed import as_completed

    client = cluster = journal = bar = None
    futures = []
    try:
        journal = Journal(out)
        address = _scheduler_address(scheduler, scheduler_wait) if scheduler else None
        with _stop_signals_held():
            client, cluster = _start_client(workers, address)
        images, pixels = {}, {}
        for image in grid.images:
            try:
                clean = vireo.read(image.path)
            except OSError as e:
                raise RunError(str(e)) from None
            pixels[image.digest] = clean.shape[0] * clean.shape[1]
            images[image.digest] = client.scatter(clean, broadcast=True)
        worker_threads = workers if cluster is not None else sum(client.nthreads().values())
        summary.workers = len(client.nthreads())
        batches = plan_batches(todo, pixels, worker_threads)
        run_id = uuid.uuid4().hex[:8]
        _warm_workers(client, todo, threads, run_id)
        bar = Progress(len(todo), already=summary.reused, total=summary.cells, enabled=progress)
        start = time.perf_counter()
        pending = {}
        for n, batch in enumerate(batches):
            cells = [cell for cell, _ in batch]
            future = client.submit(
                compute_batch, images[cells[0].image.digest], cells, threads, key=f"vireo-batch-{run_id}-{n}"
            )
            pending[future.key] = [key for _, key in batch]
            futures.append(future)
        for future in as_completed(futures):
            keys = pending[future.key]
            try:
                batch_results = future.result()
            except ImportError as e:
                # A worker that joined after the check.
                raise RunError(import_failure({"": e}, who="a worker that joined the run")) from None
            journal.add(zip(keys, batch_results))
            results.update(zip(keys, batch_results))
            summary.computed += len(keys)
            bar.advance(len(keys))
        summary.seconds = time.perf_counter() - start
    except KeyboardInterrupt as stop:
        summary.stop_signal = stop_signal_of(stop)
        if client is not None and futures:
            client.cancel(futures)
    finally:
        if journal:
            journal.close()
        if bar:
            bar.close()
        if client is not None:
            client.close()
        if cluster is not None:
            cluster.close()
    return summary


def main(argv=None):
    import argparse

    from .grid import GridError

    parser = argparse.ArgumentParser(
        prog="python3 -m vireo.experiment",
        description="Run every cell of an experiment grid (image x noise x level x seed x filter) and write "
        "DIR/results.csv, DIR/results.json, the TeX tables and the plots. A stopped run continues where it "
        "stopped when it is started again with the same DIR.",
    )
    parser.add_argument("grid", metavar="GRID.json", help="the grid; image names are relative to its folder")
    parser.add_argument("-o", "--output", metavar="DIR", required=True, help="folder for the results")
    parser.add_argument("--workers", type=int, metavar="N", help="worker processes of the local cluster (default: one per processor)")
    parser.add_argument(
        "--scheduler",
        metavar="ADDRESS",
        help="run on an existing Dask cluster: its scheduler's address (tcp://host:8786) or scheduler file",
    )
    parser.add_argument(
        "--scheduler-wait",
        type=float,
        default=SCHEDULER_FILE_WAIT,
        metavar="SECONDS",
        help=f"how long to wait for a scheduler file that does not exist yet (default: {SCHEDULER_FILE_WAIT})",
    )
    parser.add_argument("--threads", type=int, metavar="N", help="engine threads per cell")
    parser.add_argument("--no-progress", action="store_true", help="print no progress bar")
    argv = sys.argv[1:] if argv is None else list(argv)
    args = parser.parse_args(argv)
    if args.workers is not None and args.workers < 1:
        parser.error("--workers must be 1 or more")
    if args.workers is not None and args.scheduler:
        parser.error("--workers applies to the local cluster; an existing cluster has its own workers")
    if not args.scheduler_wait >= 0:
        parser.error("--scheduler-wait must be 0 or more")
    if args.threads is not None and args.threads < 0:
        parser.error("--threads must be 0 (one per processor) or more")

    def fail(message, status=1):
        print(f"vireo.experiment: {message}", file=sys.stderr)
        return status

    def stopped(signum):
        return "interrupted" if signum == signal.SIGINT else f"stopped by {signal.Signals(signum).name}"

    with stop_signals_raise():
        try:
            grid = load_grid(args.grid)
            summary = execute(
                grid,
                args.output,
                args.workers,
                args.scheduler,
                args.threads,
                progress=not args.no_progress,
                scheduler_wait=args.scheduler_wait,
                command=shlex.join([sys.executable, "-m", "vireo.experiment", *argv]),
            )
        except GridError as e:
            return fail(f"{args.grid}: {e}", 2)
        except (RunError, OSError) as e:
            return fail(str(e))
        except KeyboardInterrupt as stop:
            signum = stop_signal_of(stop)
            return fail(f"{stopped(signum)} before the first cell", 128 + signum)
    done = summary.reused + summary.computed
    if summary.interrupted:
        return fail(
            f"{stopped(summary.stop_signal)}: {done} of {summary.cells} cells are done and kept in {args.output}; "
            "run the same command again to " + ("compute the rest" if done < summary.cells else "write the tables and plots"),
            128 + summary.stop_signal,
        )
    print(
        f"{summary.cells} cells: {summary.computed} computed"
        + (f" in {summary.seconds:.1f} s" if summary.computed else "")
        + f", {summary.reused} from an earlier run; results in {args.output}",
        file=sys.stderr,
    )
    if summary.failed:
        return fail(f"{summary.failed} cells failed; their rows give the engine's message")
    return 0
