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
 *       native text FILE BYTES PER-MILLE SEED
 *                                writes BYTES of prose to FILE (words of
 *                                letters and blanks) with & < > " ' at
 *                                random places, PER-MILLE of its bytes
 *       native escape FILE CALLS N
 *                                the text of FILE escaped by a run-copying
 *                                escaper with AVX-512 into a warm buffer,
 *                                and copied with memcpy into warm blocks
 *                                of the input's and of the output's size:
 *                                best of N rounds of CALLS calls each,
 *                                seconds a call, then the output's length
 *                                (the escaper's time is "-" on a
 *                                processor without AVX-512)
 *       native rows KIND FILE ROWS COLUMNS N
 *                                the table kelto::rows writes, as a C
 *                                writer that knows its markup makes it in
 *                                one buffer (runs moved with memcpy, a
 *                                table of 256 entries for escaping):
 *                                KIND words (r0c0, r0c1, ...), ints (i *
 *                                COLUMNS + j) or prose (20 bytes with one
 *                                &); FILE - for memory (a buffer grown by
 *                                doubling, as a string is), else written
 *                                to FILE a 64 KiB buffer at a time; best
 *                                of N rounds, seconds, then the length
 *       native rows KIND FILE ROWS COLUMNS N cells
 *                                the same cells alone, as kelto::each
 *                                makes them
 *
 *     The cell texts of doc are made before the clock starts, as the Tcl
 *     scripts get their data ready-made.
 */

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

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

/* A pseudo-random number generator of its own, the same everywhere. */
struct Random {
    std::uint64_t state;
    std::uint32_t next() {
        state = state * 6364136223846793005u + 1442695040888963407u;
        return static_cast<std::uint32_t>(state >> 33);
    }
};

int write_text(const char *path, std::size_t bytes, unsigned per_mille,
               unsigned seed) {
    Random random{seed * 2654435761u + 1};
    static const char kSpecial[] = "&<>\"'";
    std::string text;
    text.reserve(bytes);
    while (text.size() < bytes) {
        /* per_mille of 1000: at random places, 1 in 10^6 steps. */
        if (random.next() % 1000000 < per_mille * 1000) {
            text += kSpecial[random.next() % 5];
        } else if (random.next() % 6 == 0) {
            text += ' ';
        } else {
            text += static_cast<char>('a' + random.next() % 26);
        }
    }
    FILE *file = fopen(path, "wb");
    if (file == nullptr || fwrite(text.data(), 1, bytes, file) != bytes ||
        fclose(file) != 0) {
        perror(path);
        return 1;
    }
    return 0;
}

/* What each of the five characters becomes, padded to eight bytes. */
struct Ref {
    char text[8];
    unsigned char length;
};

constexpr Ref kRefs[5] = {{"&amp;", 5}, {"&lt;", 4}, {"&gt;", 4},
                          {"&quot;", 6}, {"&#39;", 5}};

/* By byte: 0, or 1 + the index of its reference in kRefs. */
struct Escapes {
    unsigned char of[256];
    constexpr Escapes() : of() {
        of[int('&')] = 1;
        of[int('<')] = 2;
        of[int('>')] = 3;
        of[int('"')] = 4;
        of[int('\'')] = 5;
    }
};
constexpr Escapes kEscapes;

/* Escapes n bytes at in byte by byte, copying runs; returns the end. */
char *escape_bytes(char *out, const char *in, std::size_t n) {
    const char *run = in;
    const char *const end = in + n;
    for (const char *p = in; p < end; ++p) {
        const unsigned e = kEscapes.of[static_cast<unsigned char>(*p)];
        if (e != 0) {
            std::memcpy(out, run, std::size_t(p - run));
            out += p - run;
            std::memcpy(out, kRefs[e - 1].text, 8);
            out += kRefs[e - 1].length;
            run = p + 1;
        }
    }
    std::memcpy(out, run, std::size_t(end - run));
    return out + (end - run);
}

#if defined(__x86_64__)
/*
 * The AVX-512 escaper: 64 bytes classified by one permute of a table
 * (the five characters are all below 0x40), each run between two of
 * them moved with one 64-byte store, each reference with one 8-byte
 * store.  The output has 128 bytes of slack.
 */
[[gnu::target("avx512f,avx512bw,avx512vbmi")]] char *
escape_avx512(char *out, const char *in, std::size_t n) {
    alignas(64) char table[64] = {};
    for (int b = 0; b < 64; ++b) {
        table[b] = static_cast<char>(kEscapes.of[b]);
    }
    const __m512i classes = _mm512_load_si512(table);
    const __m512i below = _mm512_set1_epi8(0x40);
    const char *p = in;
    const char *const end = in + n;
    while (end - p >= 128) {
        const __m512i v = _mm512_loadu_si512(p);
        const __m512i c = _mm512_maskz_permutexvar_epi8(
            _mm512_cmplt_epu8_mask(v, below), v, classes);
        std::uint64_t m = _mm512_test_epi8_mask(c, c);
        if (m == 0) {
            _mm512_storeu_si512(out, v);
            out += 64;
            p += 64;
            continue;
        }
        const char *run = p;
        do {
            const char *at = p + __builtin_ctzll(m);
            m &= m - 1;
            _mm512_storeu_si512(out, _mm512_loadu_si512(run));
            out += at - run;
            const unsigned char b = static_cast<unsigned char>(*at);
            const Ref &r = kRefs[kEscapes.of[b] - 1];
            std::memcpy(out, r.text, 8);
            out += r.length;
            run = at + 1;
        } while (m != 0);
        _mm512_storeu_si512(out, _mm512_loadu_si512(run));
        out += p + 64 - run;
        p += 64;
    }
    return escape_bytes(out, p, std::size_t(end - p));
}
#endif

/* Seconds a call of f, the best of rounds rounds of calls calls. */
template <typename F> double best_of(int rounds, int calls, F f) {
    double best = 1e9;
    for (int r = 0; r < rounds; ++r) {
        Clock::time_point start = Clock::now();
        for (int c = 0; c < calls; ++c) {
            f();
        }
        const double t = seconds_since(start) / calls;
        best = t < best ? t : best;
    }
    return best;
}

int time_escape(const char *path, int calls, int rounds) {
    FILE *file = fopen(path, "rb");
    if (file == nullptr) {
        perror(path);
        return 1;
    }
    std::string text;
    char chunk[65536];
    for (std::size_t got; (got = fread(chunk, 1, sizeof chunk, file)) > 0;) {
        text.append(chunk, got);
    }
    fclose(file);
    const std::size_t n = text.size();
    std::vector<char> out(6 * n + 128);
    const std::size_t length =
        std::size_t(escape_bytes(out.data(), text.data(), n) - out.data());
    std::vector<char> copy(length + 64);
    volatile char sink = 0;
    bool have = false;
    double escaper = 0;
#if defined(__x86_64__)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512bw") &&
        __builtin_cpu_supports("avx512vbmi")) {
        have = true;
        const std::string want(out.data(), length);
        char *end = escape_avx512(out.data(), text.data(), n);
        if (std::string(out.data(), end) != want) {
            fputs("native: the escapers disagree\n", stderr);
            return 1;
        }
        escaper = best_of(rounds, calls, [&] {
            sink = *escape_avx512(out.data(), text.data(), n);
        });
    }
#endif
    const double in = best_of(rounds, calls, [&] {
        std::memcpy(copy.data(), text.data(), n);
        sink = copy[n / 2];
    });
    const double of_out = best_of(rounds, calls, [&] {
        std::memcpy(copy.data(), out.data(), length);
        sink = copy[length / 2];
    });
    (void)sink;
    if (have) {
        printf("%.9f", escaper);
    } else {
        printf("-");
    }
    printf(" %.9f %.9f %zu\n", in, of_out, length);
    return 0;
}

/* One cell of a table of KIND, as the C writer holds its data. */
struct Cells {
    std::vector<std::string> text; /* words and prose */
    std::vector<long> numbers;     /* ints */
};

/* A decimal number, written at out; returns the end. */
inline char *put_number(char *out, long v) {
    char digits[24];
    char *d = digits + sizeof digits;
    unsigned long u = v < 0 ? 0ul - static_cast<unsigned long>(v)
                            : static_cast<unsigned long>(v);
    do {
        *--d = static_cast<char>('0' + u % 10);
        u /= 10;
    } while (u != 0);
    if (v < 0) {
        *--d = '-';
    }
    const std::size_t n = std::size_t(digits + sizeof digits - d);
    std::memcpy(out, d, n);
    return out + n;
}

/* A buffer of the C writer's own, grown with realloc. */
struct Buffer {
    char *data;
    std::size_t size;
};

/*
 * The one-buffer C writer: the table into a buffer that grows by doubling
 * (FILE -: kept in memory, as a string is) or that goes to the file each
 * time 64 KiB are in it.  Returns the bytes made.
 */
std::size_t write_rows(const Cells &cells, bool ints, long rows, int columns,
                       bool bare, FILE *file, Buffer &buffer) {
    constexpr std::size_t kRoom = 4096;
    std::size_t used = 0;
    std::size_t total = 0;
    std::size_t k = 0;
    for (long i = 0; i < rows; ++i) {
        if (buffer.size - used < kRoom) {
            if (file != nullptr) {
                fwrite(buffer.data, 1, used, file);
                total += used;
                used = 0;
            } else {
                buffer.size *= 2;
                buffer.data = static_cast<char *>(
                    std::realloc(buffer.data, buffer.size));
            }
        }
        char *out = buffer.data + used;
        if (!bare) {
            std::memcpy(out, "<tr>", 4);
            out += 4;
        }
        for (int j = 0; j < columns; ++j, ++k) {
            std::memcpy(out, "<td>", 4);
            out += 4;
            if (ints) {
                out = put_number(out, cells.numbers[k]);
            } else {
                const std::string &c = cells.text[k];
                out = escape_bytes(out, c.data(), c.size());
            }
            std::memcpy(out, "</td>", 5);
            out += 5;
        }
        if (!bare) {
            std::memcpy(out, "</tr>\n", 6);
            out += 6;
        }
        used = std::size_t(out - buffer.data);
    }
    if (file != nullptr) {
        fwrite(buffer.data, 1, used, file);
    }
    return total + used;
}

int time_rows(const char *kind, const char *path, long rows, int columns,
              int rounds, bool bare) {
    Cells cells;
    const bool ints = std::strcmp(kind, "ints") == 0;
    for (long i = 0; i < rows; ++i) {
        for (int j = 0; j < columns; ++j) {
            if (ints) {
                cells.numbers.push_back(i * columns + j);
            } else if (std::strcmp(kind, "prose") == 0) {
                cells.text.push_back("fish & chips, r" + std::to_string(i) +
                                     "c" + std::to_string(j));
                cells.text.back().resize(20, '.');
            } else {
                cells.text.push_back("r" + std::to_string(i) + "c" +
                                     std::to_string(j));
            }
        }
    }
    const bool memory = std::strcmp(path, "-") == 0;
    double best = 1e9;
    std::size_t length = 0;
    for (int r = 0; r < rounds; ++r) {
        Clock::time_point start = Clock::now();
        FILE *file = nullptr;
        if (!memory && (file = fopen(path, "w+")) == nullptr) {
            perror(path);
            return 1;
        }
        Buffer buffer{static_cast<char *>(std::malloc(65536)), 65536};
        length = write_rows(cells, ints, rows, columns, bare, file, buffer);
        std::free(buffer.data);
        if (file != nullptr && fclose(file) != 0) {
            perror(path);
            return 1;
        }
        const double t = seconds_since(start);
        best = t < best ? t : best;
    }
    printf("%.9f %zu\n", best, length);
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
    if (argc == 6 && std::strcmp(argv[1], "text") == 0) {
        return write_text(argv[2], std::strtoul(argv[3], nullptr, 10),
                          unsigned(std::atoi(argv[4])),
                          unsigned(std::atoi(argv[5])));
    }
    if (argc == 5 && std::strcmp(argv[1], "escape") == 0) {
        return time_escape(argv[2], std::atoi(argv[3]), std::atoi(argv[4]));
    }
    if ((argc == 7 || (argc == 8 && std::strcmp(argv[7], "cells") == 0)) &&
        std::strcmp(argv[1], "rows") == 0) {
        return time_rows(argv[2], argv[3], std::atol(argv[4]),
                         std::atoi(argv[5]), std::atoi(argv[6]), argc == 8);
    }
    fputs("usage: native doc FILE ROWS | native table FILE ROWS COLUMNS N"
          " | native memcpy BYTES ROUNDS | native text FILE BYTES PER-MILLE"
          " SEED | native escape FILE CALLS N | native rows KIND FILE ROWS"
          " COLUMNS N ?cells?\n",
          stderr);
    return 2;
}
