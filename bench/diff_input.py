"""The diff benchmarks' input: 20,000 lines and a copy with about 400 edits (lines dropped,
changed and added), the same in every benchmark so their figures compare."""


def diff_pair():
    """The old and the new text, each a list of lines with their line ends."""
    old, new = [], []
    for i in range(20_000):
        line = f"line {i} of the original text\n"
        old.append(line)
        if i % 107 == 0:
            continue
        new.append("changed " + line if i % 50 == 0 else line)
        if i % 97 == 0:
            new.append(f"added after {i}\n")
    return old, new
