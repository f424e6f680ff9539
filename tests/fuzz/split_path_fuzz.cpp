/*
 * split_path_fuzz.cpp --
 *
 *     libFuzzer target for the path operations.  The first input byte
 *     chooses a lead-byte set, the rest is the path, copied into a buffer
 *     of exactly its size so that AddressSanitizer sees any read past it.
 *     Checks that split_path's four parts lie inside the path, one after
 *     the other, and give the path back; and that make_path adds its
 *     backslash exactly when a scan from the start finds that the
 *     directory's last character is no separator.
 */

#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "path.h"

using kelto::defpkg::LeadBytes;
using kelto::defpkg::PathParts;

namespace {

LeadBytes choose_lead_bytes(std::uint8_t selector) {
    switch (selector % 6) {
    case 0:
        return LeadBytes();
    case 1:
        return LeadBytes::for_code_page(932);
    case 2:
        return LeadBytes::for_code_page(936);
    case 3:
        return LeadBytes::for_code_page(1361);
    case 4: {
        // Lead bytes that include the significant bytes themselves.
        LeadBytes lead;
        lead.add('.', '/');
        lead.add('\\', '\\');
        lead.add(0x80, 0xFF);
        return lead;
    }
    default: {
        LeadBytes lead;
        lead.add(0, 255);
        return lead;
    }
    }
}

/* Ends the run, naming the property that failed. */
#define CHECK(condition)                                                   \
    do {                                                                   \
        if (!(condition)) {                                                \
            std::fprintf(stderr, "failed: %s\n", #condition);              \
            std::abort();                                                  \
        }                                                                  \
    } while (0)

/* Whether a part lies within the buffer; an empty one may be anywhere. */
bool inside(std::string_view part, const char *begin, const char *end) {
    return part.empty() ||
           (part.data() >= begin && part.data() + part.size() <= end);
}

/* Reads text from its first byte: is its last character a separator? */
bool ends_in_separator_forward(std::string_view text, const LeadBytes &lead) {
    bool last_is_separator = false;
    for (std::size_t i = 0; i < text.size();) {
        if (lead.is_lead(static_cast<unsigned char>(text[i])) &&
            i + 1 < text.size()) {
            last_is_separator = false;
            i += 2;
            continue;
        }
        last_is_separator = text[i] == '/' || text[i] == '\\';
        ++i;
    }
    return last_is_separator;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data,
                                      std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const LeadBytes lead = choose_lead_bytes(data[0]);
    const std::size_t n = size - 1;
    std::unique_ptr<char[]> buffer(new char[n == 0 ? 1 : n]);
    std::copy(data + 1, data + size, buffer.get());
    const std::string_view path(buffer.get(), n);
    const char *end = buffer.get() + n;

    const PathParts p = split_path(path, lead);
    CHECK(inside(p.drive, buffer.get(), end));
    CHECK(inside(p.directory, buffer.get(), end));
    CHECK(inside(p.base, buffer.get(), end));
    CHECK(inside(p.extension, buffer.get(), end));
    std::string whole(p.drive);
    whole += p.directory;
    whole += p.base;
    whole += p.extension;
    CHECK(whole == path);
    CHECK(p.drive.empty() || p.drive.size() == 2);
    CHECK(p.extension.empty() || p.extension.front() == '.');

    // The path as a directory: one backslash is appended unless its last
    // character is a separator, judged from the start.
    const std::string composed =
        kelto::defpkg::make_path({}, path, {}, {}, lead);
    const bool appended = composed.size() == n + 1;
    CHECK(composed.compare(0, n, path) == 0);
    CHECK(appended || composed.size() == n);
    CHECK(n == 0 || appended == !ends_in_separator_forward(path, lead));
    CHECK(!appended || composed.back() == '\\');

    const std::string doubled = kelto::defpkg::double_backslashes(path);
    std::size_t backslashes = 0;
    for (char c : path) {
        backslashes += c == '\\';
    }
    CHECK(doubled.size() == n + backslashes);
    return 0;
}
