"""The panel art generator renders where the system gives it no worker processes.

A pool's locks are POSIX semaphores in /dev/shm; where a container does not let a process
write there, making the pool fails (PermissionError, or EROFS on a read-only mount, or
ImportError where the system has no sem_open). The generator then renders every job in its
own process, says so on one line of standard error, and ends with the same results."""

import contextlib
import errno
import io
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "panelart"))
sys.dont_write_bytecode = True

import pipeline  # noqa: E402


def square(job):
    return job, job * job


class NoSemaphores:
    def __init__(self, error):
        self.error = error

    def Pool(self, _jobs):
        raise self.error


def main():
    todo = list(range(12))
    expected = {j: j * j for j in todo}
    failures = []

    with contextlib.redirect_stderr(io.StringIO()) as said:
        got = dict(pipeline.run_jobs(square, todo, 2))
    if got != expected or said.getvalue():
        failures.append("with worker processes: %r, said %r" % (got, said.getvalue()))

    refusals = [
        PermissionError(errno.EACCES, "Permission denied"),
        OSError(errno.EROFS, "Read-only file system"),
        ImportError("This platform lacks a functioning sem_open implementation"),
    ]
    real_context = pipeline.mp.get_context
    for error in refusals:
        pipeline.mp.get_context = lambda _method, e=error: NoSemaphores(e)
        try:
            with contextlib.redirect_stderr(io.StringIO()) as said:
                got = dict(pipeline.run_jobs(square, todo, 2))
        except Exception as e:  # noqa: BLE001  (the fault under test)
            failures.append("%r: the render stopped with %r" % (error, e))
            continue
        finally:
            pipeline.mp.get_context = real_context
        lines = said.getvalue().splitlines()
        if got != expected:
            failures.append("%r: results %r" % (error, got))
        if len(lines) != 1 or "one process" not in lines[0] or str(error) not in lines[0]:
            failures.append("%r: said %r" % (error, said.getvalue()))

    for f in failures:
        print("FAIL " + f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
