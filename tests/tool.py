"""Runs the tools that the tests build and read things back with."""
import subprocess


def output(*command, **kwargs):
    """Runs a tool and returns its standard output; when the tool fails, the failure shows all
    that it said."""
    result = subprocess.run(command, capture_output=True, text=True, **kwargs)
    if result.returncode != 0:
        raise AssertionError(f"{' '.join(command)} failed with status {result.returncode}:\n"
                             f"{result.stdout}{result.stderr}")
    return result.stdout
