@echo off
rem TARVELIN as batch files use it: a line appended to a log per run, and the line kept in
rem a variable. TARVELIN.EXE lies beside this file, and cmd looks in the current folder first.
cd /d "%~dp0"
TARVELIN >> LOG.TXT
TARVELIN >> LOG.TXT
for /f "delims=" %%L in ('TARVELIN') do set STAMP=%%L
echo %STAMP%
