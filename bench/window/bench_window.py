"""The window's speed, as a person meets it, under Xvfb:
 1. from exec to the first paint of the main window (target <= 300 ms), median of several starts;
 2. a drop of 10,000 files: the time the window takes to make them its selection (target <= 100 ms
    per thousand);
 3. a run over 100,000 files in 100 folders started from the window (a simulated change of the
    modified time, the same saved profile as `fennrow-cli --saved --simulate`): the longest time the
    event loop was blocked (target <= 100 ms) and the run's time against fennrow-cli's over the same
    tree doing the same work (target <= 1.2x): the window keeps every item's report row for its
    Reporting page, which reads every item, so the command line keeps them too (--details, printed
    to nowhere). The command line without rows, which reads nothing of the files, is shown beside
    it."""

import os
import statistics
import subprocess
import sys

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "..", "tests", "ui"))
import uidrive  # noqa: E402

STARTS = int(os.environ.get("FENNROW_BENCH_RUNS", "5"))


def first_paint_ms(display, program):
    env = dict(display.env, FENNROW_PROBE="1")
    start = time.monotonic()
    process = subprocess.Popen([program], env=env, stderr=subprocess.PIPE, text=True)
    painted = None
    for line in process.stderr:
        if line.startswith("fennrow-probe: first-paint "):
            painted = int(line.split()[-1]) / 1000.0
            break
    process.terminate()
    process.wait()
    return (painted - start) * 1000.0


def drop_ms(display, program, paths):
    env = dict(display.env, FENNROW_PROBE="1")
    process = subprocess.Popen([program, "--drop"] + paths, env=env, stderr=subprocess.PIPE, text=True)
    figure = None
    for line in process.stderr:
        if line.startswith("fennrow-probe: drop "):
            figure = int(line.split()[-2])
            break
    process.terminate()
    process.wait()
    return figure


def build_tree(root, folders, files):
    done = root + ".done"
    if os.path.exists(done):
        return root
    print("building %s (%d folders x %d files)..." % (root, folders, files), file=sys.stderr)
    for f in range(folders):
        folder = os.path.join(root, "d%03d" % f)
        os.makedirs(folder, exist_ok=True)
        for i in range(files):
            open(os.path.join(folder, "f%04d.txt" % i), "w").close()
    open(done, "w").close()
    return root


def window_run(display, build, tree):
    """Starts the window with the tree (Use Saved), presses OK, and reads the probe's figures."""
    env = dict(display.env, FENNROW_PROBE="1")
    log = os.path.join(display.root, "probe.txt")
    with open(log, "w") as err:
        shell = subprocess.run([os.path.join(build, "fennrow-shell"), "--verb", "2", tree], env=env, stderr=err,
                               stdout=subprocess.DEVNULL, timeout=60)
    assert shell.returncode == 0
    window = display.window("Fennrow 11")
    pid = display.pid_of(window)
    display.keys(window, "Return")
    probe = uidrive.wait_for("the run's figures", lambda: [l for l in open(log) if "fennrow-probe: run" in l],
                             timeout=600, interval=0.2)[0].split()
    display.keys(window, "Escape")
    uidrive.wait_exit(pid, timeout=60)
    return float(probe[2]), float(probe[-2])


def cli_run_ms(display, build, tree, *options):
    start = time.monotonic()
    result = subprocess.run([os.path.join(build, "fennrow-cli"), "--saved", "--simulate", *options, tree],
                            env=display.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=600)
    assert result.returncode == 0, result.returncode
    return (time.monotonic() - start) * 1000.0


def main():
    build = os.path.abspath(sys.argv[1])
    work = os.environ.get("FENNROW_BENCH_DIR", os.path.join(build, "bench-window"))
    os.makedirs(work, exist_ok=True)
    with uidrive.Display(build, os.path.join(build, "screenshots")) as display:
        display.write_settings({"ShowConfirmation": 0, "ShowAlwaysReport": 0, "DetailedLogging": 0},
                               {"DateTime": 1, "SubDir": 1, "CreatedDate": 0, "CreatedTime": 0, "AccessedDate": 0,
                                "AccessedTime": 0}, debug=False)
        paints = [first_paint_ms(display, os.path.join(build, "fennrow")) for _ in range(STARTS)]
        print("first paint after exec: median %.0f ms (min %.0f, max %.0f; target <= 300 ms)" %
              (statistics.median(paints), min(paints), max(paints)))

        flat = build_tree(os.path.join(work, "t10k"), 1, 10000)
        paths = [os.path.join(flat, "d000", name) for name in sorted(os.listdir(os.path.join(flat, "d000")))]
        drops = [drop_ms(display, os.path.join(build, "fennrow"), paths) for _ in range(3)]
        print("a drop of %d files: median %d ms, %.1f ms per thousand (target <= 100 ms per thousand)" %
              (len(paths), statistics.median(drops), statistics.median(drops) * 1000.0 / len(paths)))

        tree = build_tree(os.path.join(work, "t100k"), 100, 1000)
        window, gaps, cli, bare = [], [], [], []
        for _ in range(3):
            run_ms, gap_ms = window_run(display, build, tree)
            window.append(run_ms)
            gaps.append(gap_ms)
            cli.append(cli_run_ms(display, build, tree, "--details"))
            bare.append(cli_run_ms(display, build, tree))
        ratios = [w / c for w, c in zip(window, cli)]
        print("100,000 files, simulated modified time: window run median %.0f ms, fennrow-cli --details median "
              "%.0f ms, ratio median %.2f (target <= 1.2)" % (statistics.median(window), statistics.median(cli),
                                                              statistics.median(ratios)))
        print("  breakdown: fennrow-cli without rows median %.0f ms, the window %.2fx that" %
              (statistics.median(bare), statistics.median([w / b for w, b in zip(window, bare)])))
        print("longest event-loop gap during the run: max %.0f ms over %d runs (target <= 100 ms)" %
              (max(gaps), len(gaps)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
