#!/usr/bin/python3
"""The output of the terminal benchmark: `bytes` letters on one wrapping line,
written to its terminal in 64 KiB pieces.

With `reply_file`, it first waits for a line on its input (the go-ahead, not
echoed), and after the letters asks the terminal for its cursor position and
waits for the answer: a terminal emulator answers only once it has parsed
everything before the question, so the end of the run marks all output parsed.
The answer and the terminal's width go to `reply_file`."""
import os
import sys
import termios
import tty

size = int(sys.argv[1])
reply_file = sys.argv[2] if len(sys.argv) > 2 else None

if reply_file:
    mode = termios.tcgetattr(0)
    mode[3] &= ~termios.ECHO
    termios.tcsetattr(0, termios.TCSANOW, mode)
    sys.stdin.readline()
piece = b"x" * 65536
left = size
while left > 0:
    left -= os.write(1, piece[: min(left, len(piece))])
if reply_file:
    cols = os.get_terminal_size(0).columns
    tty.setraw(0, termios.TCSADRAIN)
    os.write(1, b"\x1b[6n")
    answer = b""
    while not answer.endswith(b"R"):
        answer += os.read(0, 1)
    with open(reply_file, "w") as f:
        f.write("%s %d\n" % (answer[2:-1].decode(), cols))
