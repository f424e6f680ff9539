/*
 * native.cpp --
 *
 *     The benchmark's native baselines, each printing seconds on stdout:
 *
 *       native doc FILE ROWS     writes the whole-document table to FILE
 *                                with fwrite, piece by piece, as a C
 *                                program that knows its markup would
 *       native table FILE ROWS COLUMNS N
 *                                the same with COLUMNS cells a row: the
 *                                best of N rounds
 *       native memcpy BYTES N    best of N rounds of copying BYTES into a
 *                                newly allocated block (allocate, copy,
 *                                free), the least any result of that
 *                                size costs
 *
 *     The cell texts of doc are made before the clock starts, as the Tcl
 *     scripts get their data ready-made.
 */

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void put(const char *text, std::size_t length, FILE *file) {
    fwrite(text, 1, length, file);
}

/* Writes the table of rows x columns cells to path; seconds, or -1. */
double write_table(const char *path, long rows, int columns) {
    std::vector<std::string> cells;
    cells.reserve(static_cast<std::size_t>(rows) * columns);
    for (long i = 0; i < rows; ++i) {
        for (int j = 0; j < columns; ++j) {
            cells.push_back("r" + std::to_string(i) + "c" +
                            std::to_string(j));
        }
    }
    Clock::time_point start = Clock::now();
    FILE *file = fopen(path, "w+");
    if (file == nullptr) {
        perror(path);
        return -1;
    }
    put("<table>", 7, file);
    std::size_t k = 0;
    for (long i = 0; i < rows; ++i) {
        put("<tr>", 4, file);
        for (int j = 0; j < columns; ++j, ++k) {
            put("<td>", 4, file);
            put(cells[k].data(), cells[k].size(), file);
            put("</td>", 5, file);
        }
        put("</tr>\n", 6, file);
    }
    put("</table>\n", 9, file);
    if (fclose(file) != 0) {
        perror(path);
        return -1;
    }
    return seconds_since(start);
}

int write_tables(const char *path, long rows, int columns, int rounds) {
    double best = 1e9;
    for (int r = 0; r < rounds; ++r) {
        const double t = write_table(path, rows, columns);
        if (t < 0) {
            return 1;
        }
        best = t < best ? t : best;
    }
    printf("%.6f\n", best);
    return 0;
}

int copy_block(std::size_t bytes, int rounds) {
    char *source = static_cast<char *>(std::malloc(bytes));
    if (source == nullptr) {
        return 1;
    }
    std::memset(source, 'x', bytes);
    double best = 1e9;
    unsigned sum = 0;
    for (int r = 0; r < rounds; ++r) {
        Clock::time_point start = Clock::now();
        char *copy = static_cast<char *>(std::malloc(bytes + 1));
        std::memcpy(copy, source, bytes);
        copy[bytes] = '\0';
        /* Reading one byte keeps the copy from being optimised away. */
        sum += static_cast<unsigned char>(
            *static_cast<volatile char *>(copy + bytes / 2));
        std::free(copy);
        double t = seconds_since(start);
        best = t < best ? t : best;
    }
    std::free(source);
    printf("%.6f\n", best + 0.0 * sum);
    return 0;
}

} // namespace

int main(int argc, char *argv[]) {
    if (argc == 4 && std::strcmp(argv[1], "doc") == 0) {
        return write_tables(argv[2], std::atol(argv[3]), 5, 1);
    }
    if (argc == 6 && std::strcmp(argv[1], "table") == 0) {
        return write_tables(argv[2], std::atol(argv[3]), std::atoi(argv[4]),
                            std::atoi(argv[5]));
    }
    if (argc == 4 && std::strcmp(argv[1], "memcpy") == 0) {
        return copy_block(std::strtoul(argv[2], nullptr, 10),
                          std::atoi(argv[3]));
    }
    fputs("usage: native doc FILE ROWS | native table FILE ROWS COLUMNS N"
          " | native memcpy BYTES ROUNDS\n",
          stderr);
    return 2;
}
