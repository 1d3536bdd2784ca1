#!/usr/bin/env python3
"""An independent model of the game of life that examples/life.pix plays in its pixels.

Usage: model.py START.ppm END.ppm GENERATIONS CELL
Reads the cells of START (a cell is alive when the top-left pixel of its CELL x CELL
block is not black), plays GENERATIONS generations with Conway's rules on a board whose
outside is dead, and compares the result with the cells of END. Every block of END must
be one colour. Prints the first difference and exits 1, or exits 0."""
import sys


def read_ppm(path):
    data = open(path, "rb").read()
    fields, pos = [], 0
    while len(fields) < 4:  # magic, width, height, maxval: blank-separated
        while data[pos:pos + 1].isspace():
            pos += 1
        start = pos
        while not data[pos:pos + 1].isspace():
            pos += 1
        fields.append(data[start:pos])
    assert fields[0] == b"P6" and fields[3] == b"255", fields
    w, h = int(fields[1]), int(fields[2])
    pix = data[pos + 1:]
    assert len(pix) == 3 * w * h
    return w, h, lambda x, y: pix[3 * (y * w + x):3 * (y * w + x) + 3]


def cells(path, cell):
    w, h, at = read_ppm(path)
    cols, rows = w // cell, h // cell
    grid = [[at(x * cell, y * cell) != b"\0\0\0" for x in range(cols)] for y in range(rows)]
    return grid, at, cols, rows


def step(grid):
    rows, cols = len(grid), len(grid[0])
    def alive(x, y):
        return 0 <= x < cols and 0 <= y < rows and grid[y][x]
    new = []
    for y in range(rows):
        row = []
        for x in range(cols):
            n = sum(alive(x + dx, y + dy) for dx in (-1, 0, 1) for dy in (-1, 0, 1)
                    if dx or dy)
            row.append(n == 3 or (grid[y][x] and n == 2))
        new.append(row)
    return new


def main():
    start, end, gens, cell = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
    grid, _, cols, rows = cells(start, cell)
    for _ in range(gens):
        grid = step(grid)
    got, at, _, _ = cells(end, cell)
    for y in range(rows):
        for x in range(cols):
            block = {at(x * cell + i, y * cell + j) for i in range(cell) for j in range(cell)}
            if len(block) != 1:
                print(f"cell ({x}, {y}): block of {len(block)} colours")
                return 1
            if got[y][x] != grid[y][x]:
                print(f"cell ({x}, {y}) after {gens} generations: model {grid[y][x]}, "
                      f"pixjit {got[y][x]}")
                return 1
    print(f"{gens} generations of {cols}x{rows} cells agree ({sum(map(sum, grid))} alive)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
