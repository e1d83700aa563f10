#!/bin/sh
# Runs a Windows program under Wine for CMake and CTest: debug channels off, in the given prefix.
# A Wine session's first program also starts the prefix's server and its system processes
# (services, explorer, ...), which inherit that program's output pipes and keep them open until
# the server's linger time ends, so CTest would wait for that after every test and pay for a new
# session at the next. A detached trivial program opens the session first, when none is running.
# usage: wine-run.sh <wine loader> <prefix> <program> [arguments...]
wine=$1
WINEPREFIX=$2
WINEDEBUG=-all
export WINEPREFIX WINEDEBUG
shift 2
"$wine" cmd.exe /c exit </dev/null >/dev/null 2>&1
exec "$wine" "$@"
