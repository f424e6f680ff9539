/*
 * path.h --
 *
 *     Pure operations on path texts: splitting a path into drive,
 *     directory, base name and extension, composing one from those parts,
 *     and doubling backslashes for Tcl source.  They touch no file system
 *     and treat a lead byte of the code page and its follower as one
 *     character: the caller hands in the code page's lead bytes.
 */

#ifndef KELTO_DEFPKG_PATH_H
#define KELTO_DEFPKG_PATH_H

#include <bitset>
#include <string>
#include <string_view>

namespace kelto::defpkg {

/* The bytes that begin a two-byte character in one code page. */
class LeadBytes {
  public:
    LeadBytes() = default;  /* none: every byte is a character */

    /* The lead bytes of a code page; none for one the table lacks. */
    static LeadBytes for_code_page(unsigned code_page);

    bool is_lead(unsigned char byte) const { return bits_[byte]; }
    bool none() const { return bits_.none(); }
    void add(unsigned first, unsigned last);

  private:
    std::bitset<256> bits_;
};

/* The components of a path: views into the path that was split. */
struct PathParts {
    std::string_view drive;      /* "C:" or empty */
    std::string_view directory;  /* up to and including the last separator */
    std::string_view base;       /* the name up to its extension */
    std::string_view extension;  /* from the last full stop of the name on */
};

/*
 * Splits path.  The four parts put one after the other give back the
 * path; no part is cut short.
 */
PathParts split_path(std::string_view path, const LeadBytes &lead);

/*
 * Composes drive letter and colon, directory and a backslash unless it
 * ends in a separator, base name, and full stop and extension.  Only the
 * first byte of drive is used; the extension may start with its full stop.
 */
std::string make_path(std::string_view drive, std::string_view directory,
                      std::string_view base, std::string_view extension,
                      const LeadBytes &lead);

/* A copy of text with every backslash byte written twice. */
std::string double_backslashes(std::string_view text);

} // namespace kelto::defpkg

#endif
