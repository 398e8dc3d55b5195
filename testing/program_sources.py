"""The files of a folder that make up a program: its C++ and Objective-C++
sources and headers, not its tests, test doubles or fuzz targets. The
checks of the pages read messages, codes and members from these alone."""

SUFFIXES = {".cpp", ".h", ".mm"}
NOT_SOURCES = ("_test", "_fake", "fuzz")


def program_sources(folder):
    """Their paths, sorted by name."""
    return [path for path in sorted(folder.iterdir())
            if path.suffix in SUFFIXES and not any(mark in path.name for mark in NOT_SOURCES)]


def program_text(folder):
    """Their text, one after the other."""
    return "\n".join(path.read_text(encoding="utf-8") for path in program_sources(folder))
