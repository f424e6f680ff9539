/*
 * path.cpp --
 *
 *     Path splitting and composition.  A character is one byte, or two when
 *     the first is a lead byte; a lead byte at the very end of a text has no
 *     follower and counts as a character of its own.
 */

#include "path.h"

namespace kelto::defpkg {

namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

} // namespace

void LeadBytes::add(unsigned first, unsigned last) {
    for (unsigned b = first; b <= last && b < 256; ++b) {
        bits_.set(b);
    }
}

LeadBytes LeadBytes::for_code_page(unsigned code_page) {
    LeadBytes lead;
    switch (code_page) {
    case 932:
        lead.add(0x81, 0x9F);
        lead.add(0xE0, 0xFC);
        break;
    case 936:
    case 949:
    case 950:
        lead.add(0x81, 0xFE);
        break;
    case 1361:
        lead.add(0x81, 0xD3);
        lead.add(0xD8, 0xDE);
        lead.add(0xE0, 0xF9);
        break;
    default:
        break;
    }
    return lead;
}

PathParts split_path(std::string_view path, const LeadBytes &lead) {
    const std::size_t n = path.size();
    std::size_t start = 0;
    if (n >= 2 && path[1] == ':') {
        start = 2;
    }
    std::size_t name_start = start;
    std::size_t last_dot = std::string_view::npos;
    for (std::size_t i = start; i < n;) {
        unsigned char c = static_cast<unsigned char>(path[i]);
        if (lead.is_lead(c) && i + 1 < n) {
            i += 2;
            continue;
        }
        if (is_separator(path[i])) {
            name_start = i + 1;
        } else if (c == '.') {
            last_dot = i;
        }
        ++i;
    }
    PathParts parts;
    parts.drive = path.substr(0, start);
    parts.directory = path.substr(start, name_start - start);
    if (last_dot != std::string_view::npos && last_dot >= name_start) {
        parts.base = path.substr(name_start, last_dot - name_start);
        parts.extension = path.substr(last_dot);
    } else {
        parts.base = path.substr(name_start);
    }
    return parts;
}

namespace {

/*
 * Whether the directory's last character is a separator, judged from the
 * end: the final byte is the second byte of a two-byte character when an
 * odd run of lead bytes stands right before it.
 */
bool ends_in_separator(std::string_view directory, const LeadBytes &lead) {
    if (!is_separator(directory.back())) {
        return false;
    }
    std::size_t run = 0;
    for (std::size_t j = directory.size() - 1; j > 0; --j) {
        if (!lead.is_lead(static_cast<unsigned char>(directory[j - 1]))) {
            break;
        }
        ++run;
    }
    return run % 2 == 0;
}

} // namespace

std::string make_path(std::string_view drive, std::string_view directory,
                      std::string_view base, std::string_view extension,
                      const LeadBytes &lead) {
    std::string path;
    path.reserve(2 + directory.size() + 1 + base.size() + 1 +
                 extension.size());
    if (!drive.empty()) {
        path += drive.front();
        path += ':';
    }
    if (!directory.empty()) {
        path += directory;
        if (!ends_in_separator(directory, lead)) {
            path += '\\';
        }
    }
    path += base;
    if (!extension.empty()) {
        if (extension.front() != '.') {
            path += '.';
        }
        path += extension;
    }
    return path;
}

std::string double_backslashes(std::string_view text) {
    std::string doubled;
    doubled.reserve(text.size() * 2);
    for (char c : text) {
        doubled += c;
        if (c == '\\') {
            doubled += c;
        }
    }
    return doubled;
}

} // namespace kelto::defpkg
