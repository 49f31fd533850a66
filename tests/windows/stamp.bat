@echo off
rem The two ways batch files use TARVELIN: append its line to a log, and keep
rem the line in a variable. The tests run this under Wine, then read LOG.TXT
rem and what it echoed.
TARVELIN >> LOG.TXT
TARVELIN >> LOG.TXT
for /f "delims=" %%L in ('TARVELIN') do set STAMP=%%L
echo %STAMP%
