#!/usr/bin/python3
# Starts the program under test as its child and stays its parent, so that
# how it ended is known: the driver reaps what it starts, and no one else
# could learn it. tests/e2e/webdriver.mjs runs it, through a small shell
# script that the driver takes for the program:
#
#   run_program.py IGNORED_MASK PID_FILE ENDED_FILE PROGRAM [ARGUMENT...]
#
# It writes down the program's process id in PID_FILE as it starts it (a
# program that ends before its session starts, a second start that handed
# over or a crash, is seen at once: the driver would wait for it without
# end), passes on the signals the driver ends it with, and as the program
# ends writes "exit code N" or "signal NAME" in ENDED_FILE and ends the same
# way. The program gets what it would have got had the driver started it:
# the environment and the ignored signals (IGNORED_MASK, the SigIgn mask of
# /proc/<pid>/status in hex) as they were handed over, where Python changes
# its own (a C locale becomes C.UTF-8, SIGPIPE is ignored); its argument
# list, open files, process group and session; and it is killed with the
# wrapper, as it was when the driver killed it. Run it with -I -S: nothing of
# the user's Python setup is read.
import ctypes
import os
import resource
import signal
import sys

ignored_mask, pid_file, ended_file, *argv = sys.argv[1:]
ignored = int(ignored_mask or '0', 16)
with open('/proc/self/environ', 'rb') as f:
    env = dict(v.split(b'=', 1) for v in f.read().split(b'\0') if b'=' in v)


def write(path, text):
    with open(path + '.new', 'w') as f:
        f.write(text + '\n')
    os.replace(path + '.new', path)


passed_on = (signal.SIGTERM, signal.SIGINT, signal.SIGHUP)
mask = signal.pthread_sigmask(signal.SIG_BLOCK, passed_on)
parent = os.getpid()
libc = ctypes.CDLL(None, use_errno=True)
pid = os.fork()
if pid == 0:
    try:
        libc.prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG
        if os.getppid() != parent:
            os.kill(os.getpid(), signal.SIGKILL)
        for s in signal.valid_signals():
            if s in (signal.SIGKILL, signal.SIGSTOP):
                continue
            try:
                signal.signal(s, signal.SIG_IGN if ignored >> (s - 1) & 1 else signal.SIG_DFL)
            except (OSError, ValueError):
                pass
        signal.pthread_sigmask(signal.SIG_SETMASK, mask)
        os.execvpe(argv[0], argv, env)
    except OSError as e:
        os.write(2, f'{argv[0]}: {e.strerror}\n'.encode())
        os._exit(127 if isinstance(e, FileNotFoundError) else 126)
    os._exit(127)

write(pid_file, str(pid))


def pass_on(s, _frame):
    try:
        os.kill(pid, s)
    except ProcessLookupError:
        pass


for s in passed_on:
    signal.signal(s, pass_on)
signal.pthread_sigmask(signal.SIG_SETMASK, mask)
_, status = os.waitpid(pid, 0)
if os.WIFEXITED(status):
    write(ended_file, f'exit code {os.WEXITSTATUS(status)}')
    os._exit(os.WEXITSTATUS(status))
s = os.WTERMSIG(status)
try:
    write(ended_file, f'signal {signal.Signals(s).name}')
except ValueError:
    write(ended_file, f'signal {s}')
resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
signal.pthread_sigmask(signal.SIG_BLOCK, passed_on)
try:
    signal.signal(s, signal.SIG_DFL)
except (OSError, ValueError):
    pass
signal.pthread_sigmask(signal.SIG_UNBLOCK, [s])
os.kill(os.getpid(), s)
os._exit(128 + s)
